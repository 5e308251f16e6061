#include "echo/EchoSimulator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace sayloom::EchoSimulator {

namespace {

// The reverberation's four feedback combs (seconds), each weighted 0.25, then two allpasses.
constexpr std::array<double, 4> combDelays{0.0297, 0.0371, 0.0411, 0.0437};
constexpr float combWeight = 0.25f;
constexpr std::array<qint64, 2> allpassDelays{80, 27};
constexpr float allpassCoefficient = 0.7f;
// The reverberation's share of the echo, and the speech level the saturation acts on.
constexpr float wetWeight = 0.6f;
constexpr double driveReferenceRMS = 0.3;
// 2^63, the first value that no longer fits a signed 64-bit integer.
constexpr double int64Limit = 9223372036854775808.0;

void highpass(std::vector<float> &x, double cutoffHz)
{
    const double omega = 2.0 * std::numbers::pi * cutoffHz / sampleRate;
    const double alpha = std::sin(omega) / 1.4142;
    const double cosine = std::cos(omega);
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 + cosine) / 2.0;
    const double b1 = -(1.0 + cosine);
    const double b2 = b0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (float &sample : x) {
        const double input = sample;
        const double y = (b0 * input + b1 * x1 + b2 * x2 + 2.0 * cosine * y1 - (1.0 - alpha) * y2) / a0;
        x2 = x1;
        x1 = input;
        y2 = y1;
        y1 = y;
        sample = float(y);
    }
}

void saturate(std::vector<float> &x, double drive)
{
    const double rms = speechRMS(x);
    if (!(rms > 0))
        return;
    const float d = float(drive);
    const float k = float(driveReferenceRMS / rms);
    const float norm = std::tanh(d);
    for (float &sample : x)
        sample = std::tanh(sample * d * k) / norm;
}

void allpass(const std::vector<float> &in, std::vector<float> &out, qint64 delay)
{
    const qint64 n = qint64(in.size());
    out.assign(in.size(), 0.0f);
    for (qint64 i = 0; i < n; ++i) {
        float value = -allpassCoefficient * in[i];
        if (i >= delay)
            value += in[i - delay] + allpassCoefficient * out[i - delay];
        out[i] = value;
    }
}

} // namespace

QString Config::scenarioName() const
{
    return QString::asprintf("echo_%+.0f_%.0f_rt%.2f_hp%.0f_dr%.1f", levelDB, delayMs, rt60, highpassHz, drive);
}

QString Config::label() const
{
    return QString::asprintf("%+.0f", levelDB) + QStringLiteral("дБ/") + QString::asprintf("%.0f", delayMs)
           + QStringLiteral("мс");
}

bool Config::isValid() const
{
    return std::isfinite(levelDB) && std::isfinite(rt60) && std::isfinite(highpassHz) && std::isfinite(drive)
           && delaySamples(delayMs).has_value();
}

std::optional<qint64> delaySamples(double delayMs)
{
    const double samples = std::trunc(delayMs / 1000.0 * sampleRate);
    if (!std::isfinite(samples) || samples >= int64Limit || samples < -int64Limit)
        return std::nullopt;
    return std::max<qint64>(0, qint64(samples));
}

double speechRMS(const std::vector<float> &samples)
{
    const size_t frames = samples.size() / levelFrame;
    if (frames == 0)
        return 0;
    std::vector<double> meanSquares(frames);
    double loudest = 0;
    for (size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (size_t i = f * levelFrame; i < (f + 1) * levelFrame; ++i)
            sum += double(samples[i]) * double(samples[i]);
        meanSquares[f] = sum / levelFrame;
        loudest = std::max(loudest, meanSquares[f]);
    }
    if (!(loudest > 0))
        return 0;
    const double gate = loudest * 0.0001;
    double kept = 0;
    size_t count = 0;
    for (double meanSquare : meanSquares) {
        if (meanSquare >= gate) {
            kept += meanSquare;
            ++count;
        }
    }
    return std::sqrt(kept / double(count));
}

std::vector<float> reverb(const std::vector<float> &samples, double rt60)
{
    const qint64 n = qint64(samples.size());
    std::vector<float> mix(samples.size(), 0.0f);
    if (!(rt60 > 0))
        return mix;
    std::vector<float> comb(samples.size());
    for (double tau : combDelays) {
        const qint64 delay = qint64(tau * sampleRate);
        const float gain = float(std::pow(10.0, -3.0 * tau / rt60));
        for (qint64 i = 0; i < n; ++i) {
            comb[i] = i >= delay ? samples[i] + gain * comb[i - delay] : samples[i];
            mix[i] += combWeight * comb[i];
        }
    }
    std::vector<float> first, second;
    allpass(mix, first, allpassDelays[0]);
    allpass(first, second, allpassDelays[1]);
    return second;
}

std::vector<float> echoPath(const std::vector<float> &system, double delayMs, double rt60, double highpassHz,
                            double drive)
{
    std::vector<float> x = system;
    highpass(x, highpassHz);
    if (drive > 0)
        saturate(x, drive);
    const std::vector<float> wet = reverb(x, rt60);
    const qint64 n = qint64(x.size());
    std::vector<float> echo(x.size(), 0.0f);
    const qint64 delay = delaySamples(delayMs).value_or(n);
    for (qint64 i = delay; i < n; ++i)
        echo[i] = x[i - delay] + wetWeight * wet[i - delay];
    return echo;
}

std::vector<float> apply(const std::vector<float> &mic, const std::vector<float> &system, const Config &config)
{
    const size_t n = std::min(mic.size(), system.size());
    const std::vector<float> m(mic.begin(), mic.begin() + qsizetype(n));
    const std::vector<float> s(system.begin(), system.begin() + qsizetype(n));
    const std::vector<float> echo = echoPath(s, config.delayMs, config.rt60, config.highpassHz, config.drive);
    const double micLevel = speechRMS(m);
    const double echoLevel = speechRMS(echo);
    float gain = 0;
    if (micLevel > 0 && echoLevel > 0)
        gain = float(micLevel / echoLevel * std::pow(10.0, config.levelDB / 20.0));
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = std::clamp(m[i] + gain * echo[i], -1.0f, 1.0f);
    return out;
}

} // namespace sayloom::EchoSimulator
