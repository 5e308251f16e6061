// A meeting's tracks mixed down and exported as one .m4a, measured after decoding it again.

#include "MediaTools.h"
#include "TestSupport.h"

#include "audio/AudioFileReader.h"
#include "audio/AudioTrackWriter.h"
#include "meetingaudio/MeetingAudioExport.h"
#include "meetingaudio/MeetingAudioMixdown.h"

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

// The file decoded at its own rate, channels averaged.
struct Decoded {
    std::vector<float> samples;
    int rate = 0;

    // The largest magnitude in [from, to) seconds.
    float peak(double from, double to) const
    {
        float largest = 0;
        const size_t first = size_t(std::max(0.0, from * rate));
        const size_t last = std::min(samples.size(), size_t(to * rate));
        for (size_t i = first; i < last; ++i)
            largest = std::max(largest, std::fabs(samples[i]));
        return largest;
    }
    double seconds() const { return double(samples.size()) / rate; }
};

Decoded decode(const QString &path)
{
    AudioBlockReader reader(path);
    Decoded decoded;
    decoded.rate = reader.sampleRate();
    std::vector<float> block;
    while (reader.read(block))
        decoded.samples.insert(decoded.samples.end(), block.begin(), block.end());
    return decoded;
}

class MixdownTest : public ::testing::Test {
public:
    QString path(const QString &name) const { return m_folder.filePath(name); }
    // A full-scale 440 Hz tone of `seconds`, after `silenceBefore` seconds of silence.
    QString tone(const QString &name, double seconds, double silenceBefore = 0, int channels = 1)
    {
        const QString file = path(name);
        EXPECT_TRUE(runTool(u"sox"_s, {u"-n"_s, u"-r"_s, u"48000"_s, u"-c"_s, QString::number(channels), file, u"synth"_s,
                                       QString::number(seconds), u"sine"_s, u"440"_s, u"vol"_s, u"0.99"_s, u"pad"_s,
                                       QString::number(silenceBefore), u"0"_s}));
        return file;
    }
    // An AAC .m4a as the recorder writes them, a tone of `seconds`.
    QString recorded(const QString &name, double seconds)
    {
        const QString file = path(name);
        AudioTrackWriter::Settings settings;
        settings.channels = 1;
        AudioTrackWriter writer(file, AudioTrackWriter::Format{48000, 1}, settings);
        std::vector<float> samples(size_t(seconds * 48000));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.5f * float(std::sin(2 * M_PI * 440.0 * double(i) / 48000.0));
        writer.write(samples.data(), int64_t(samples.size()));
        writer.finish();
        return file;
    }
    QStringList hiddenLeftovers() const
    {
        return QDir(m_folder.path()).entryList({u".sayloom-*"_s}, QDir::Files | QDir::Hidden);
    }

private:
    QTemporaryDir m_folder;
};

const MeetingAudioMixdown::Metadata metadata{u"  Планёрка отдела  "_s, *Date::fromIso8601(u"2025-12-17T14:05:00Z"),
                                             {u"Анна"_s, u"Борис"_s}};

} // namespace

TEST_F(MixdownTest, TwoTracksBecomeOneStereoFileEachAtSevenTenths)
{
    // The microphone speaks first, the other side later; both start at time zero of the file.
    const QString mic = tone(u"mic.wav"_s, 2.0);
    const QString system = tone(u"system.wav"_s, 2.0, 2.0);
    const QString out = path(u"out.m4a"_s);
    std::vector<double> reports;
    MeetingAudioMixdown::exportMeeting(mic, system, out, metadata, std::nullopt,
                                       [&reports](double fraction) { reports.push_back(fraction); });
    EXPECT_EQ(probeText({u"-select_streams"_s, u"a"_s, u"-show_entries"_s, u"stream=codec_name,channels"_s, u"-of"_s,
                     u"csv=p=0"_s, out}),
              u"aac,2"_s);
    const Decoded decoded = decode(out);
    EXPECT_NEAR(decoded.seconds(), 4.0, 0.05);
    EXPECT_NEAR(decoded.peak(0.2, 1.8), 0.7, 0.05);
    EXPECT_NEAR(decoded.peak(2.2, 3.8), 0.7, 0.05);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    // The tags read back.
    const QString tags = probeText({u"-show_entries"_s, u"format_tags=title,artist,date"_s, u"-of"_s, u"default=nw=1"_s, out});
    EXPECT_TRUE(tags.contains(u"TAG:title=Планёрка отдела\n"_s)) << tags.toStdString();
    EXPECT_TRUE(tags.contains(u"TAG:artist=Анна, Борис"_s)) << tags.toStdString();
    EXPECT_TRUE(tags.contains(u"TAG:date=2025-12-17T14:05:00Z"_s)) << tags.toStdString();
    EXPECT_TRUE(hiddenLeftovers().isEmpty());
}

TEST_F(MixdownTest, OneRecordedTrackIsCopiedPacketForPacketWithItsTags)
{
    const QString mic = recorded(u"mic.m4a"_s, 3.0);
    const QString out = path(u"copy.m4a"_s);
    std::vector<double> reports;
    MeetingAudioMixdown::exportMeeting(mic, std::nullopt, out, metadata, std::nullopt,
                                       [&reports](double fraction) { reports.push_back(fraction); });
    const QStringList packets{u"-select_streams"_s, u"a:0"_s, u"-count_packets"_s, u"-show_entries"_s,
                              u"stream=nb_read_packets"_s, u"-of"_s, u"csv=p=0"_s};
    EXPECT_EQ(probeText(packets + QStringList{out}), probeText(packets + QStringList{mic}));
    EXPECT_NEAR(decode(out).peak(0.5, 2.5), 0.5, 0.03);
    EXPECT_TRUE(probeText({u"-show_entries"_s, u"format_tags=title"_s, u"-of"_s, u"default=nw=1"_s, out})
                    .contains(u"Планёрка отдела"_s));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 1.0);
}

TEST_F(MixdownTest, ASingleTrackInAnotherContainerIsEncodedUnmixed)
{
    const QString caf = path(u"mic.caf"_s);
    ASSERT_TRUE(runTool(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                      u"sine=frequency=440:duration=2:sample_rate=48000"_s, u"-c:a"_s, u"pcm_s16le"_s, caf}));
    const QString out = path(u"caf.m4a"_s);
    MeetingAudioMixdown::exportMeeting(caf, std::nullopt, out, std::nullopt, std::nullopt);
    EXPECT_EQ(probeText({u"-select_streams"_s, u"a"_s, u"-show_entries"_s, u"stream=channels"_s, u"-of"_s, u"csv=p=0"_s, out}),
              u"1"_s);
    // FFmpeg's sine source plays at 1/8 of full scale; no 0.7 for a lone track.
    EXPECT_NEAR(decode(out).peak(0.5, 1.5), 0.125, 0.01);
}

TEST_F(MixdownTest, TheGateOpensTheMicrophoneOnlyInsideItsIntervals)
{
    const QString mic = tone(u"mic.wav"_s, 4.0);
    const QString system = tone(u"system.wav"_s, 0.5, 3.5);   // silent until 3.5 s
    const QString out = path(u"gated.m4a"_s);
    const MicEchoGate gate(QList<MicEchoGate::Interval>{{1.0, 2.0}});
    MeetingAudioMixdown::exportMeeting(mic, system, out, std::nullopt, gate);
    const Decoded decoded = decode(out);
    EXPECT_LT(decoded.peak(0.1, 0.8), 0.02);
    EXPECT_NEAR(decoded.peak(1.2, 1.8), 0.7, 0.05);
    EXPECT_LT(decoded.peak(2.3, 3.3), 0.02);
}

TEST(MixdownGain, RampsGiveTheMicrophoneVolume)
{
    const QList<MicEchoGate::Ramp> ramps{{1.0, 0.1, 0, 1}, {2.0, 0, 1, 0}};
    const std::vector<std::pair<double, float>> rows{{0.5, 0.0f}, {1.0, 0.0f}, {1.05, 0.35f}, {1.5, 0.7f}, {2.0, 0.0f},
                                                     {3.0, 0.0f}};
    for (const auto &[seconds, gain] : rows)
        EXPECT_NEAR(MeetingAudioMixdown::gatedGain(ramps, seconds), gain, 1e-5) << seconds;
    EXPECT_EQ(MeetingAudioMixdown::gatedGain({}, 1.0), 0.0f);
}

TEST_F(MixdownTest, FailuresAndCancellationLeaveNoFile)
{
    const QString out = path(u"none.m4a"_s);
    try {
        MeetingAudioMixdown::exportMeeting(path(u"missing-mic.m4a"_s), std::nullopt, out, std::nullopt, std::nullopt);
        FAIL() << "no track exported";
    } catch (const MixError &error) {
        EXPECT_EQ(error.kind(), MixError::Kind::noAudio);
        EXPECT_EQ(error.message(), u"У этой встречи нет звуковых дорожек для выгрузки."_s);
    }
    const QString broken = path(u"broken.caf"_s);
    const QString alsoBroken = path(u"broken.m4a"_s);
    for (const QString &file : {broken, alsoBroken}) {
        QFile junk(file);
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
    }
    try {
        MeetingAudioMixdown::exportMeeting(broken, alsoBroken, out, std::nullopt, std::nullopt);
        FAIL() << "damaged tracks exported";
    } catch (const MixError &error) {
        EXPECT_EQ(error.message(), u"Не удалось собрать аудиофайл встречи: аудио не читается — запись повреждена (обычно "
                                   "приложение или компьютер завершились во время звонка)."_s);
    }
    EXPECT_FALSE(QFileInfo::exists(out));

    const QString mic = tone(u"long.wav"_s, 20.0);
    CancellationSource cancel;
    const CancellationToken token = cancel.token();
    EXPECT_THROW(MeetingAudioMixdown::exportMeeting(mic, tone(u"other.wav"_s, 1.0), out, metadata, std::nullopt,
                                                    [&cancel](double) { cancel.cancel(); }, token),
                 CancellationError);
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_TRUE(hiddenLeftovers().isEmpty());
}

TEST_F(MixdownTest, AnExportReplacesAFileOnlyWithACompleteOne)
{
    const QString out = path(u"Встреча.m4a"_s);
    QFile old(out);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("старый файл");
    old.close();

    MeetingAudioExportRequest failing{path(u"absent.m4a"_s), std::nullopt, metadata, std::nullopt};
    EXPECT_THROW(MeetingAudioExport::exportToFile(failing, out), MixError);
    QFile kept(out);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("старый файл"));
    kept.close();
    EXPECT_TRUE(hiddenLeftovers().isEmpty());

    MeetingAudioExportRequest working{tone(u"mic.wav"_s, 1.0), tone(u"system.wav"_s, 1.0), metadata, std::nullopt};
    MeetingAudioExport::exportToFile(working, out);
    EXPECT_NEAR(decode(out).seconds(), 1.0, 0.05);
    EXPECT_TRUE(hiddenLeftovers().isEmpty());
}
