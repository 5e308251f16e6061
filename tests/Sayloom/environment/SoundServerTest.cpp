#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cmath>
#include <future>
#include <vector>

namespace {

struct Recording {
    std::vector<int16_t> samples;
    QString error;
};

// Records mono 16 kHz from a PulseAudio source for the given time.
Recording record(const char *device, double seconds)
{
    Recording result;
    pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
    pa_buffer_attr attributes{};
    attributes.maxlength = uint32_t(-1);
    attributes.fragsize = 16000 * 2 / 10;
    int error = 0;
    pa_simple *stream = pa_simple_new(nullptr, "sayloom-test", PA_STREAM_RECORD, device, "probe", &spec,
                                      nullptr, &attributes, &error);
    if (!stream) {
        result.error = QString::fromUtf8(pa_strerror(error));
        return result;
    }
    const size_t total = size_t(seconds * 16000);
    std::vector<int16_t> chunk(1600);
    while (result.samples.size() < total) {
        if (pa_simple_read(stream, chunk.data(), chunk.size() * sizeof(int16_t), &error) < 0) {
            result.error = QString::fromUtf8(pa_strerror(error));
            break;
        }
        result.samples.insert(result.samples.end(), chunk.begin(), chunk.end());
    }
    pa_simple_free(stream);
    return result;
}

double rms(const std::vector<int16_t> &samples)
{
    double sum = 0;
    for (int16_t s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / samples.size()) / 32768.0;
}

} // namespace

// Speech played into the system output reaches the output's monitor (what system-audio capture
// records) and not the microphone.
TEST(SoundServer, SystemOutputIsHeardOnTheMonitorAndNotOnTheMicrophone)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "runs inside scripts/test-environment";
    QTemporaryDir folder;
    const QString speech = folder.filePath(QStringLiteral("phrase.wav"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("espeak-ng"),
                                {QStringLiteral("-v"), QStringLiteral("ru"), QStringLiteral("-w"), speech,
                                 QStringLiteral("Проверка записи системного звука, раз, два, три")}),
              0);

    auto monitor = std::async(std::launch::async, [] { return record("@DEFAULT_MONITOR@", 4.0); });
    auto microphone = std::async(std::launch::async, [] { return record("@DEFAULT_SOURCE@", 4.0); });
    QProcess player;
    player.start(QStringLiteral("paplay"), {speech});
    ASSERT_TRUE(player.waitForFinished(20000));
    EXPECT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();

    const Recording heard = monitor.get();
    const Recording silent = microphone.get();
    ASSERT_TRUE(heard.error.isEmpty()) << heard.error.toStdString();
    ASSERT_TRUE(silent.error.isEmpty()) << silent.error.toStdString();
    EXPECT_GT(rms(heard.samples), 0.01);
    EXPECT_LT(rms(silent.samples), 0.0005);
}
