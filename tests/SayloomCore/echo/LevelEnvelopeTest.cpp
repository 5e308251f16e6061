// Level envelopes from real files (WAV written here, AAC through the recorder's track writer) and
// the activity tracks and statistics built on them.

#include "echo/FarEcho.h"

#include "audio/AudioFileReader.h"
#include "audio/AudioTrackWriter.h"

#include "TestSupport.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QtEndian>
#include <QTemporaryDir>

#include <cmath>

using namespace sayloom;
using namespace Qt::StringLiterals;
using sayloom::testing::runSync;
using sayloom::testing::writeWav;

namespace {

float tone(qint64 index, int rate)
{
    return 0.5f * float(std::sin(2 * M_PI * 450.0 * double(index) / rate));
}

// Where a recording killed while writing the media data after `offset` ends: in the middle of
// the first "mdat" box that ends after it. (FFmpeg cannot open a file cut inside a fragment's
// header box.)
qint64 middleOfMediaDataAfter(const QString &path, qint64 offset)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return offset;
    const QByteArray bytes = file.readAll();
    qint64 at = 0;
    while (at + 8 <= bytes.size()) {
        const quint32 size = qFromBigEndian<quint32>(bytes.constData() + at);
        if (size < 8)
            break;
        if (bytes.mid(at + 4, 4) == "mdat" && at + size > offset)
            return at + size / 2;
        at += size;
    }
    return offset;
}

} // namespace

TEST(LevelEnvelope, FramesAtTheFilesOwnRate)
{
    QTemporaryDir folder;
    struct Case {
        const char *name;
        int rate;
        int channels;
        qint64 frames;
        std::function<float(int, qint64)> sample;
        qsizetype values;
        float first;   // dB of the first value
    };
    const Case cases[] = {
        {"1.01 s at 48 kHz: the last 480 samples give nothing", 48000, 1, 48480, [](int, qint64) { return 0.0f; }, 50,
         -100.0f},
        {"full-scale square wave", 48000, 1, 48000, [](int, qint64 i) { return (i / 24) % 2 ? 1.0f : -1.0f; }, 50,
         0.0f},
        {"44.1 kHz: 882 samples a frame", 44100, 1, 44100, [](int, qint64 i) { return tone(i, 44100); }, 50,
         float(10 * std::log10(0.125))},
        {"one channel of two silent: averaged, not summed", 48000, 2, 48000,
         [](int c, qint64 i) { return c == 0 ? tone(i, 48000) : 0.0f; }, 50, float(10 * std::log10(0.125 / 4))},
        {"less than one frame", 48000, 1, 900, [](int, qint64) { return 0.25f; }, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.name).left(8) + u".wav"_s);
        ASSERT_TRUE(writeWav(path, c.rate, c.channels, c.frames, c.sample));
        const std::vector<float> envelope = FarEcho::readEnvelope(path, 0.02);
        ASSERT_EQ(qsizetype(envelope.size()), c.values);
        if (c.values > 0) {
            EXPECT_NEAR(envelope[1], c.first, 0.05);   // 16-bit samples: a little off the exact level
        }
    }

    // A stereo file whose channels are equal reads as its mono twin.
    const QString mono = folder.filePath(u"mono.wav"_s);
    const QString stereo = folder.filePath(u"stereo.wav"_s);
    ASSERT_TRUE(writeWav(mono, 48000, 1, 96000, [](int, qint64 i) { return tone(i, 48000) * float(i % 7000) / 7000; }));
    ASSERT_TRUE(writeWav(stereo, 48000, 2, 96000, [](int, qint64 i) { return tone(i, 48000) * float(i % 7000) / 7000; }));
    EXPECT_EQ(FarEcho::readEnvelope(stereo, 0.02), FarEcho::readEnvelope(mono, 0.02));
}

TEST(LevelEnvelope, OpeningFailsLoudlyAReadErrorEndsTheEnvelope)
{
    QTemporaryDir folder;
    EXPECT_THROW(FarEcho::readEnvelope(folder.filePath(u"missing.m4a"_s), 0.02), AudioFileError);
    EXPECT_THROW(runSync(FarEcho::loadEnvelope(folder.filePath(u"missing.m4a"_s), 0.02)), AudioFileError);
    QFile junk(folder.filePath(u"junk.m4a"_s));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    EXPECT_THROW(FarEcho::readEnvelope(junk.fileName(), 0.02), AudioFileError);

    // A fragmented track cut off in the middle: judged up to its last readable fragment.
    const QString track = folder.filePath(u"mic.m4a"_s);
    {
        AudioTrackWriter writer(track, {48000, 1}, {48000, 1, 64000, 2});
        std::vector<float> second(48000);
        for (int s = 0; s < 20; ++s) {
            for (qint64 i = 0; i < 48000; ++i)
                second[i] = tone(i, 48000);
            writer.write(second.data(), 48000);
        }
        writer.finish();
    }
    const std::vector<float> whole = FarEcho::readEnvelope(track, 0.02);
    EXPECT_NEAR(double(whole.size()), 1000, 3);
    QFile file(track);
    ASSERT_TRUE(file.resize(middleOfMediaDataAfter(track, file.size() * 6 / 10)));
    const std::vector<float> cut = runSync(FarEcho::loadEnvelope(track, 0.02));
    EXPECT_GT(cut.size(), 300u);
    EXPECT_LT(cut.size(), 700u);
    EXPECT_NEAR(cut[cut.size() / 2], 10 * std::log10(0.125), 0.5);

    // An unsupported frame gives nothing rather than holding the whole track.
    EXPECT_TRUE(FarEcho::readEnvelope(track, 1000.0).empty());
    EXPECT_TRUE(FarEcho::readEnvelope(track, std::nan("")).empty());
}

TEST(ActivityTrack, FloorThresholdAndDetrending)
{
    const FarEcho::Track empty = FarEcho::track({}, {});
    EXPECT_TRUE(empty.db.empty() && empty.detrended.empty() && empty.active.empty());
    EXPECT_EQ(empty.floor, -100.0f);

    const FarEcho::Track constant = FarEcho::track(std::vector<float>(40, -50.0f), {});
    EXPECT_EQ(constant.floor, -50.0f);
    EXPECT_EQ(constant.active, std::vector<std::uint8_t>(40, 0));
    for (float value : constant.detrended)
        EXPECT_NEAR(value, 0.0f, 1e-5f);

    // A floor of -90 dB: the threshold is -60 dB (not -78); a frame exactly at it is not active.
    std::vector<float> quiet(100, -90.0f);
    quiet[50] = -60.0f;
    quiet[51] = -59.9f;
    quiet[52] = -70.0f;
    const FarEcho::Track q = FarEcho::track(quiet, {});
    EXPECT_EQ(q.floor, -90.0f);
    EXPECT_FALSE(q.active[50]);
    EXPECT_TRUE(q.active[51]);
    EXPECT_FALSE(q.active[52]);
    // With a floor of -70 dB the threshold is the floor + 12.
    std::vector<float> louder(100, -70.0f);
    louder[10] = -58.0f;
    louder[11] = -57.9f;
    const FarEcho::Track l = FarEcho::track(louder, {});
    EXPECT_FALSE(l.active[10]);
    EXPECT_TRUE(l.active[11]);

    std::vector<float> ramp(100);
    for (int i = 0; i < 100; ++i)
        ramp[i] = float(i);
    const std::vector<float> detrended = FarEcho::detrend(ramp, 12);
    EXPECT_FLOAT_EQ(detrended[0], 0.0f - 6.0f);    // mean of 0 … 12
    EXPECT_FLOAT_EQ(detrended[50], 0.0f);          // mean of 38 … 62
    EXPECT_FLOAT_EQ(detrended[99], 99.0f - 93.0f);  // mean of 87 … 99
    EXPECT_EQ(FarEcho::detrend(ramp, 0), ramp);
    EXPECT_EQ(FarEcho::detrend(ramp, std::numeric_limits<qint64>::max())[0], 0.0f - 49.5f);
}

TEST(EnvelopeStatistics, PercentileAndCorrelation)
{
    EXPECT_EQ(FarEcho::percentile({3, 1, 2, 4}, 0.5), 2.0f);
    EXPECT_EQ(FarEcho::percentile({3, 1, 2, 4}, 1.0), 4.0f);
    EXPECT_EQ(FarEcho::percentile({3, 1, 2, 4}, 0.1), 1.0f);
    EXPECT_EQ(FarEcho::percentile({3, 1, 2, 4}, 7.0), 4.0f);
    EXPECT_EQ(FarEcho::percentile({3, 1, 2, 4}, -1.0), 1.0f);
    EXPECT_EQ(FarEcho::percentile({3, 1, 2, 4}, std::nan("")), 1.0f);
    EXPECT_EQ(FarEcho::percentile({}, 0.5), -100.0f);

    const std::vector<float> varying{1, 5, 2, 8, 3, 9, 4};
    const std::vector<float> flat(7, 2.0f);
    EXPECT_NEAR(FarEcho::correlation(varying, varying, 0, 0, 7), 1.0f, 1e-5f);
    EXPECT_NEAR(FarEcho::correlation(varying, {-1, -5, -2, -8, -3, -9, -4}, 0, 0, 7), -1.0f, 1e-5f);
    EXPECT_EQ(FarEcho::correlation(varying, flat, 0, 0, 7), 0.0f);
    EXPECT_EQ(FarEcho::correlation(varying, varying, 2, 2, 1), 0.0f);
    EXPECT_EQ(FarEcho::correlation(varying, varying, 1, 0, 7), 0.0f);    // past the end
    EXPECT_EQ(FarEcho::correlation(varying, varying, -1, 0, 3), 0.0f);   // negative start
    EXPECT_NEAR(FarEcho::correlation(varying, {0, 0, 1, 5, 2, 8, 3}, 0, 2, 5), 1.0f, 1e-5f);
}
