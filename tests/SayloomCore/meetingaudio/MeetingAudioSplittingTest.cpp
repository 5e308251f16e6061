// Cutting a meeting's tracks in two, measured after decoding the pieces again.

#include "MediaTools.h"
#include "TestSupport.h"

#include "audio/AudioFileReader.h"
#include "meetingaudio/MeetingAudioSplitting.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

class SplittingTest : public ::testing::Test {
public:
    QString path(const QString &name) const { return m_folder.filePath(name); }
    // Silence for `silence` seconds, then a tone up to `seconds`.
    QString track(const QString &name, double seconds, double silence)
    {
        const QString file = path(name);
        EXPECT_TRUE(runTool(u"sox"_s, {u"-n"_s, u"-r"_s, u"48000"_s, u"-c"_s, u"1"_s, file, u"synth"_s,
                                       QString::number(seconds - silence), u"sine"_s, u"440"_s, u"vol"_s, u"0.5"_s,
                                       u"pad"_s, QString::number(silence), u"0"_s}));
        return file;
    }

private:
    QTemporaryDir m_folder;
};

struct CutCase {
    double cut;
    double headMic, headSystem, tailMic, tailSystem;   // 0: no piece
};

} // namespace

TEST_F(SplittingTest, EachTrackIsCutAtTheSameMomentWithinItsOwnLength)
{
    const QString mic = track(u"mic.wav"_s, 10.0, 5.0);
    const QString system = track(u"system.wav"_s, 6.0, 0.0);
    const std::vector<CutCase> cases{
        {4.0, 4.0, 4.0, 6.0, 2.0},
        {8.0, 8.0, 6.0, 2.0, 0.0},     // after the system track's end: no system tail
        {0.0, 0.0, 0.0, 10.0, 6.0},    // at the start: no heads
        {-3.0, 0.0, 0.0, 10.0, 6.0},
        {12.0, 10.0, 6.0, 0.0, 0.0},   // after both ends: no tails
    };
    int round = 0;
    for (const CutCase &row : cases) {
        SCOPED_TRACE(row.cut);
        std::vector<double> reports;
        const auto output = MeetingAudioSplitting::split(mic, system, row.cut, path(u"out%1"_s.arg(++round)),
                                                         [&reports](double fraction) { reports.push_back(fraction); });
        const std::vector<std::pair<const std::optional<QString> *, double>> pieces{
            {&output.head.half.micURL, row.headMic}, {&output.head.half.systemURL, row.headSystem},
            {&output.tail.half.micURL, row.tailMic}, {&output.tail.half.systemURL, row.tailSystem}};
        for (const auto &[piece, length] : pieces) {
            EXPECT_EQ(piece->has_value(), length > 0);
            if (piece->has_value()) {
                EXPECT_NEAR(AudioFileReader::decodedDuration(**piece), length, 0.03);
            }
        }
        EXPECT_NEAR(output.head.micReal, row.headMic, 0.03);
        EXPECT_NEAR(output.tail.systemReal, row.tailSystem, 0.03);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), 1.0);
    }
    // The microphone's sound, starting at 5 s, starts 1 s into the tail of a cut at 4 s.
    const auto output = MeetingAudioSplitting::split(mic, system, 4.0, path(u"onset"_s));
    EXPECT_NEAR(soundOnset(*output.tail.half.micURL), 1.0, 0.03);
}

TEST_F(SplittingTest, NoAudioIsAnErrorNotAnEmptySuccess)
{
    try {
        MeetingAudioSplitting::split(path(u"missing.m4a"_s), std::nullopt, 3.0, path(u"out"_s));
        FAIL() << "split without audio";
    } catch (const SplitError &error) {
        EXPECT_EQ(error.kind(), SplitError::Kind::noAudio);
        EXPECT_EQ(error.message(), u"У встречи нет звуковых дорожек для разделения."_s);
    }
    EXPECT_TRUE(QDir(path(u"out"_s)).entryList(QDir::Files).isEmpty());
}
