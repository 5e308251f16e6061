#include "audio/AudioTrackWriter.h"
#include "audio/TrackProbe.h"

#include "TestSupport.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <vector>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

using Kind = TrackProbe::Answer::Kind;

std::vector<float> tone(int rate, int channels, double seconds, float amplitude)
{
    std::vector<float> samples(size_t(rate * seconds) * size_t(channels));
    for (size_t i = 0; i < samples.size() / size_t(channels); ++i)
        for (int c = 0; c < channels; ++c)
            samples[i * size_t(channels) + size_t(c)] = amplitude * float(std::sin(2 * M_PI * 440 * double(i) / rate));
    return samples;
}

// A fragmented AAC track written by a child process that is killed before it finishes the file,
// as a recording is when the program dies.
bool writeKilledRecording(const QString &path, double seconds)
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        try {
            AudioTrackWriter writer(path, {48000, 1}, {48000, 1, 64000, 1.0});
            const std::vector<float> samples = tone(48000, 1, seconds, 0.3f);
            writer.write(samples.data(), int64_t(samples.size()));
        } catch (...) {
            _exit(3);
        }
        raise(SIGKILL);
        _exit(4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace

TEST(TrackProbe, TellsSoundSilenceAndUnreadableFilesApart)
{
    QTemporaryDir folder;
    const int block = TrackProbe::blockFrames;
    struct Case {
        const char *name;
        QString path;
        Kind kind;
        QString reason;
    };
    QList<Case> cases;

    const QString zeros = folder.filePath(u"zeros.wav"_s);
    ASSERT_TRUE(writeWav(zeros, 48000, 2, 3 * qint64(block) + 17, [](int, qint64) { return 0.0f; }));
    cases.append({"zeros", zeros, Kind::silent, {}});

    // The only loud sample is the last one of the second channel, in the last, short block.
    const qint64 frames = 2 * qint64(block) + 10;
    const QString late = folder.filePath(u"late.wav"_s);
    ASSERT_TRUE(writeWav(late, 48000, 2, frames, [frames](int c, qint64 i) { return c == 1 && i == frames - 1 ? 0.001f : 0.0f; }));
    cases.append({"one sample at the threshold in the last block", late, Kind::sound, {}});
    const QString quiet = folder.filePath(u"quiet.wav"_s);
    ASSERT_TRUE(writeWav(quiet, 48000, 2, frames, [frames](int c, qint64 i) { return c == 1 && i == frames - 1 ? 0.0009f : 0.0f; }));
    cases.append({"one sample below the threshold", quiet, Kind::silent, {}});

    const QString empty = folder.filePath(u"empty.wav"_s);
    ASSERT_TRUE(writeWav(empty, 16000, 1, 0, [](int, qint64) { return 0.0f; }));
    cases.append({"a track without samples", empty, Kind::silent, {}});

    cases.append({"a file of no bytes", writeTestFile(folder.filePath(u"zero-bytes.m4a"_s), {}), Kind::unreadable,
                  u"файл не открывается"_s});
    cases.append({"text", writeTestFile(folder.filePath(u"text.m4a"_s), QByteArray(4096, 'x')), Kind::unreadable,
                  u"файл не открывается"_s});
    cases.append({"missing", folder.filePath(u"missing.m4a"_s), Kind::unreadable, u"файла нет"_s});

    // An unfragmented track cut short loses its index at the end: nothing of it can be read.
    const QString whole = folder.filePath(u"whole.m4a"_s);
    {
        AudioTrackWriter writer(whole, {48000, 1}, {48000, 1, 64000, 0});
        const std::vector<float> samples = tone(48000, 1, 4, 0.3f);
        writer.write(samples.data(), int64_t(samples.size()));
        writer.finish();
    }
    QFile wholeFile(whole);
    ASSERT_TRUE(wholeFile.open(QIODevice::ReadOnly));
    const QByteArray cut = wholeFile.readAll().left(wholeFile.size() / 2);
    const QString truncated = writeTestFile(folder.filePath(u"truncated.m4a"_s), cut);
    const TrackProbe::Answer truncatedAnswer = TrackProbe::probe(truncated);
    cases.append({"a truncated track", truncated, truncatedAnswer.kind, truncatedAnswer.reason});
    EXPECT_NE(truncatedAnswer.kind, Kind::silent) << "a track cut short is never taken for silence";

    const QString killed = folder.filePath(u"killed.m4a"_s);
    ASSERT_TRUE(writeKilledRecording(killed, 4.5));
    cases.append({"a killed recording", killed, Kind::sound, {}});

    const QString speech = folder.filePath(u"speech.wav"_s);
    QProcess espeak;
    espeak.start(u"espeak-ng"_s, {u"-v"_s, u"ru"_s, u"-w"_s, speech, u"Проверка звука"_s});
    ASSERT_TRUE(espeak.waitForFinished(60000));
    cases.append({"speech", speech, Kind::sound, {}});

    for (const Case &c : cases) {
        const TrackProbe::Answer answer = TrackProbe::probe(c.path);
        EXPECT_EQ(answer.kind, c.kind) << c.name;
        EXPECT_EQ(answer.reason, c.reason) << c.name;
    }
}

TEST(TrackProbe, DurationIsStatedOrDecodedAndAbsentForUnreadableFiles)
{
    QTemporaryDir folder;
    const QString wav = folder.filePath(u"three.wav"_s);
    ASSERT_TRUE(writeWav(wav, 16000, 1, 48000, [](int, qint64) { return 0.0f; }));
    ASSERT_TRUE(TrackProbe::duration(wav));
    EXPECT_NEAR(*TrackProbe::duration(wav), 3.0, 1e-6);

    // A killed recording states no length: its decoded length counts.
    const QString killed = folder.filePath(u"killed.m4a"_s);
    ASSERT_TRUE(writeKilledRecording(killed, 3.5));
    const std::optional<double> killedLength = TrackProbe::duration(killed);
    ASSERT_TRUE(killedLength);
    EXPECT_GE(*killedLength, 2.0);
    EXPECT_LE(*killedLength, 3.6);

    EXPECT_FALSE(TrackProbe::duration(folder.filePath(u"missing.wav"_s)));
    EXPECT_FALSE(TrackProbe::duration(writeTestFile(folder.filePath(u"text.wav"_s), QByteArray(100, 'x'))));
}
