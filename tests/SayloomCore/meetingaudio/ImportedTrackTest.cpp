// Reading outside recordings and writing their first audio track, on real files made by sox,
// espeak-ng and ffmpeg and decoded back through FFmpeg.

#include "MediaTools.h"
#include "TestSupport.h"

#include "audio/AudioFileReader.h"
#include "audio/AudioTrackWriter.h"
#include "foundation/Cancellation.h"
#include "meetingaudio/ImportedTrack.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

class ImportedTrackTest : public ::testing::Test {
public:
    QString path(const QString &name) const { return m_folder.filePath(name); }
    QString root() const
    {
        QDir().mkpath(m_folder.filePath(u"Recordings"_s));
        return m_folder.filePath(u"Recordings"_s);
    }
    QString speech(const QString &name)
    {
        const QString file = path(name);
        EXPECT_TRUE(runTool(u"espeak-ng"_s, {u"-v"_s, u"ru"_s, u"-w"_s, file, u"Добрый день, коллеги. Начнём встречу."_s}));
        return file;
    }
    QString tone(const QString &name, double seconds, const QStringList &extra = {})
    {
        const QString file = path(name);
        EXPECT_TRUE(runTool(u"sox"_s, QStringList{u"-n"_s, u"-r"_s, u"44100"_s, u"-c"_s, u"2"_s, file, u"synth"_s,
                                                   QString::number(seconds), u"sine"_s, u"440"_s, u"vol"_s, u"0.5"_s}
                                           + extra));
        return file;
    }
    QString silence(const QString &name, double seconds)
    {
        const QString file = path(name);
        EXPECT_TRUE(runTool(u"sox"_s, {u"-n"_s, u"-r"_s, u"16000"_s, u"-c"_s, u"1"_s, file, u"trim"_s, u"0"_s,
                                       QString::number(seconds)}));
        return file;
    }
    // An AAC track of `seconds` written by the application's own writer.
    QString aac(const QString &name, double seconds)
    {
        const QString file = path(name);
        AudioTrackWriter::Settings settings;
        settings.fragmentSeconds = 0;
        AudioTrackWriter writer(file, AudioTrackWriter::Format{48000, 2}, settings);
        std::vector<float> samples(size_t(seconds * 48000) * 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.5f * float(std::sin(2 * M_PI * 440.0 * double(i / 2) / 48000.0));
        writer.write(samples.data(), int64_t(samples.size() / 2));
        writer.finish();
        return file;
    }
    QStringList entries() const { return QDir(m_folder.filePath(u"Recordings"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

private:
    QTemporaryDir m_folder;
};

enum class Expect { stored, noAudioTrack, noSpeech };

struct SourceCase {
    const char *name;
    std::function<QString(ImportedTrackTest &)> make;
    Expect expect;
    double seconds;          // the stored track's length
    bool copied = false;     // packets copied unchanged
};

} // namespace

TEST_F(ImportedTrackTest, EachKindOfSourceBecomesOneTrackOrTheRightRefusal)
{
    const std::vector<SourceCase> cases{
        {"speech wav", [](ImportedTrackTest &t) { return t.speech(u"speech.wav"_s); }, Expect::stored, -1},
        {"tone flac", [](ImportedTrackTest &t) { return t.tone(u"tone.flac"_s, 2.0); }, Expect::stored, 2.0},
        {"aac m4a", [](ImportedTrackTest &t) { return t.aac(u"aac.m4a"_s, 3.0); }, Expect::stored, 3.0, true},
        {"mp4 with video and two audio streams, the first 3 s",
         [](ImportedTrackTest &t) {
             const QString file = t.path(u"two.mp4"_s);
             EXPECT_TRUE(runTool(u"ffmpeg"_s,
                                 {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=64x48:rate=10:duration=6"_s,
                                  u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:duration=3"_s, u"-f"_s, u"lavfi"_s,
                                  u"-i"_s, u"sine=frequency=1000:duration=5"_s, u"-map"_s, u"0:v"_s, u"-map"_s, u"1:a"_s,
                                  u"-map"_s, u"2:a"_s, u"-c:a"_s, u"libmp3lame"_s, u"-c:v"_s, u"mpeg4"_s, file}));
             return file;
         },
         Expect::stored, 3.0},
        {"video without audio",
         [](ImportedTrackTest &t) {
             const QString file = t.path(u"mute.mp4"_s);
             EXPECT_TRUE(runTool(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                               u"testsrc=size=64x48:rate=10:duration=2"_s, u"-c:v"_s, u"mpeg4"_s, file}));
             return file;
         },
         Expect::noAudioTrack, 0},
        {"silence", [](ImportedTrackTest &t) { return t.silence(u"quiet.wav"_s, 2.0); }, Expect::noSpeech, 0},
        {"truncated m4a (no index)",
         [](ImportedTrackTest &t) {
             const QString source = t.aac(u"whole.m4a"_s, 3.0);
             QFile file(source);
             file.open(QIODevice::ReadOnly);
             const QByteArray bytes = file.readAll();
             const QString cut = t.path(u"cut.m4a"_s);
             QFile out(cut);
             out.open(QIODevice::WriteOnly);
             // The index sits at the end of this file; without it nothing is playable.
             out.write(bytes.left(bytes.size() / 3));
             return cut;
         },
         Expect::noAudioTrack, 0},
        {"concat list naming a real recording",
         [](ImportedTrackTest &t) {
             const QString target = t.tone(u"target.wav"_s, 2.0);
             const QString list = t.path(u"list.ffconcat"_s);
             QFile file(list);
             file.open(QIODevice::WriteOnly);
             file.write(("ffconcat version 1.0\nfile '" + target.toUtf8() + "'\n"));
             return list;
         },
         Expect::noAudioTrack, 0},
    };
    for (const SourceCase &row : cases) {
        SCOPED_TRACE(row.name);
        const QString source = row.make(*this);
        const QString folder = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        std::vector<double> reports;
        const ImportedTrack::Progress progress = [&reports](double fraction) { reports.push_back(fraction); };
        try {
            const ImportedTrack::Inspection inspection = ImportedTrack::inspect(source);
            const ImportedTrack::Stored stored = ImportedTrack::storeTrack(source, root(), folder, false, progress);
            ASSERT_EQ(row.expect, Expect::stored);
            EXPECT_EQ(stored.path, root() + u'/' + folder + u"/system.m4a"_s);
            EXPECT_EQ(probeText({u"-select_streams"_s, u"a"_s, u"-show_entries"_s, u"stream=codec_name"_s, u"-of"_s,
                             u"csv=p=0"_s, stored.path}),
                      u"aac"_s);
            const double expected = row.seconds > 0 ? row.seconds : inspection.duration;
            // One AAC frame and the encoder's priming either way.
            EXPECT_NEAR(stored.duration, expected, 0.05);
            EXPECT_NEAR(inspection.duration, expected, 0.05);
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(reports.back(), 1.0);
            if (row.copied) {
                const QStringList packets{u"-select_streams"_s, u"a:0"_s, u"-count_packets"_s, u"-show_entries"_s,
                                          u"stream=nb_read_packets"_s, u"-of"_s, u"csv=p=0"_s};
                EXPECT_EQ(probeText(packets + QStringList{stored.path}), probeText(packets + QStringList{source}));
            }
            EXPECT_EQ(entries(), QStringList{folder});
            QDir(root() + u'/' + folder).removeRecursively();
        } catch (const MeetingImportError &error) {
            const Expect got = error.kind() == MeetingImportError::Kind::noSpeech ? Expect::noSpeech : Expect::noAudioTrack;
            EXPECT_NE(error.kind(), MeetingImportError::Kind::failed) << error.message().toStdString();
            EXPECT_EQ(got, row.expect) << error.message().toStdString();
            EXPECT_TRUE(entries().isEmpty()) << entries().join(u',').toStdString();
        }
    }
}

TEST_F(ImportedTrackTest, ASilentFileIsKeptWhenAllowed)
{
    const QString source = silence(u"quiet.wav"_s, 1.5);
    const ImportedTrack::Stored stored = ImportedTrack::storeTrack(source, root(), u"F"_s, true);
    EXPECT_NEAR(stored.duration, 1.5, 0.05);
    EXPECT_EQ(entries(), QStringList{u"F"_s});
}

TEST_F(ImportedTrackTest, KeysRoundTheLengthAndHashTheWholeFile)
{
    EXPECT_TRUE(ImportedTrack::importKey(tone(u"a.wav"_s, 2.5), 2.5).contains(u"-3-"_s));
    EXPECT_TRUE(ImportedTrack::importKey(tone(u"b.wav"_s, 2.4), 2.4).contains(u"-2-"_s));

    // Same size, same length, the same first 4 MiB of silence: two different recordings.
    const QString first = path(u"long1.wav"_s);
    const QString second = path(u"long2.wav"_s);
    ASSERT_TRUE(runTool(u"sox"_s, {u"-n"_s, u"-r"_s, u"48000"_s, u"-c"_s, u"2"_s, first, u"synth"_s, u"40"_s, u"sine"_s,
                                   u"440"_s, u"vol"_s, u"0.5"_s, u"pad"_s, u"30"_s, u"0"_s}));
    ASSERT_TRUE(runTool(u"sox"_s, {u"-n"_s, u"-r"_s, u"48000"_s, u"-c"_s, u"2"_s, second, u"synth"_s, u"40"_s, u"sine"_s,
                                   u"660"_s, u"vol"_s, u"0.5"_s, u"pad"_s, u"30"_s, u"0"_s}));
    const ImportedTrack::Inspection a = ImportedTrack::inspect(first);
    const ImportedTrack::Inspection b = ImportedTrack::inspect(second);
    EXPECT_EQ(a.key.section(u'-', 0, 1), b.key.section(u'-', 0, 1));
    EXPECT_NE(a.key, b.key);
    const QStringList parts = a.key.split(u'-');
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0], QString::number(QFileInfo(first).size()));
    EXPECT_EQ(parts[1], u"70"_s);
    EXPECT_EQ(parts[2].size(), 32);
    EXPECT_EQ(ImportedTrack::inspect(first).key, a.key);
}

TEST_F(ImportedTrackTest, StartComesFromCreationTimeElseTheFileDate)
{
    const QString tagged = path(u"tagged.m4a"_s);
    ASSERT_TRUE(runTool(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=duration=1"_s, u"-metadata"_s,
                                      u"creation_time=2025-12-17T14:05:00Z"_s, tagged}));
    EXPECT_EQ(ImportedTrack::inspect(tagged).startedAt, *Date::fromIso8601(u"2025-12-17T14:05:00Z"));
    const QString plain = tone(u"plain.wav"_s, 1.0);
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(ImportedTrack::inspect(plain).startedAt, Date::fromDateTime(when));
}

TEST_F(ImportedTrackTest, ACancelledStoreLeavesNothing)
{
    const QString source = tone(u"long.wav"_s, 30.0);
    CancellationSource cancel;
    const CancellationToken token = cancel.token();
    const ImportedTrack::Progress progress = [&cancel](double) { cancel.cancel(); };
    EXPECT_THROW(ImportedTrack::storeTrack(source, root(), u"X"_s, false, progress, token), CancellationError);
    EXPECT_TRUE(entries().isEmpty());
}
