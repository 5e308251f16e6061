#pragma once

#include "live/LiveAudioIntake.h"
#include "live/LiveCueBuffer.h"
#include "live/LiveLine.h"
#include "live/LivePipeline.h"
#include "live/LiveSpeaker.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// The pieces of the replay of recorded tracks through the live chain: reading a call-cue journal
// into the intake and the cue buffer, feeding the tracks in windows of 0.25 s, and the texts it
// prints.
namespace sayloom::LiveReplay {

struct Options {
    QString systemTrack;
    std::optional<QString> micTrack;
    std::optional<QString> cueFile;
    std::optional<QString> ownerName;
    bool realtime = false;
    bool json = false;
};

inline constexpr double windowSeconds = 0.25;
inline constexpr int sampleRate = 16000;

QString usageText();

// "Я", the participant's name, "Несколько голосов" or "Собеседник".
QString speakerLabel(const LiveSpeaker &speaker);

// Takes the journal's lines: the first "t0" line's `host` becomes the intake's time origin, every
// "cue" line with a session and a tile list goes to the cue buffer (tiles without a key left
// out); anything else is skipped. Answers the number of cues taken.
int readCueJournal(const QByteArray &contents, LiveAudioIntake &intake, LiveCueBuffer &cues);

// The lines printed for one update: for each withdrawn line, then for each added line. Interim
// lines are not printed. In JSON mode one compact object per line with sorted keys; a line that
// cannot be written (a time that is not finite) is left out.
QStringList updateLines(const LiveUpdate &update, bool json);

// The nine-line summary (the first line empty), each line ending in a line feed.
QString summaryText(const LivePipeline::Stats &stats, double soundSeconds, double runSeconds, bool realtime);

// Feeds both tracks (16 kHz mono) in windows of 0.25 s, one pipeline step after each window; in
// real time each window waits until `elapsed` (seconds since the run started) reaches its end.
// Then finishes the pipeline and answers its statistics.
QCoro::Task<LivePipeline::Stats> feed(LivePipeline &pipeline, std::vector<float> system, std::vector<float> mic,
                                      bool realtime, std::function<double()> elapsed);

} // namespace sayloom::LiveReplay
