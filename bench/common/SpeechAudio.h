// What the benchmarks of the speech networks share: running a helper program (the PyTorch peers,
// the model makers, espeak-ng) and a minute of a three-voice espeak-ng conversation, repeated to
// the length asked for with faint noise so that no frame is digital silence.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace sayloom::bench {

// Runs a program to its end; its output is kept in `output` when given, else passed through.
inline bool runProgram(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
                       const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(output ? QProcess::SeparateChannels : QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// Runs a Python peer with `threads` threads for PyTorch and OpenBLAS; its answer is the JSON object
// on the last line of its output (none when it failed).
inline std::optional<QJsonObject> runPythonPeer(const QString &script, const QStringList &arguments, int threads)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OPENBLAS_NUM_THREADS"), QString::number(threads));
    environment.insert(QStringLiteral("OMP_NUM_THREADS"), QString::number(threads));
    QByteArray output;
    if (!runProgram(QStringLiteral("/usr/bin/python3"), QStringList{script} + arguments, &output, environment))
        return std::nullopt;
    return QJsonDocument::fromJson(output.trimmed().split('\n').last()).object();
}

// One line spoken by espeak-ng, as 16 kHz samples (empty when espeak-ng failed).
inline std::vector<float> espeak(const QString &text, const QString &voice)
{
    QByteArray wav;
    if (!runProgram(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("--stdout"), text}, &wav))
        return {};
    const qsizetype data = wav.indexOf("data");
    std::vector<float> samples;
    // 22050 Hz 16-bit mono: resample to 16 kHz by linear interpolation.
    const auto *pcm = reinterpret_cast<const qint16 *>(wav.constData() + data + 8);
    const qsizetype count = (wav.size() - data - 8) / 2;
    for (double position = 0.0; position + 1 < count; position += 22050.0 / 16000.0) {
        const qsizetype k = static_cast<qsizetype>(position);
        const double frac = position - k;
        samples.push_back(static_cast<float>((pcm[k] * (1.0 - frac) + pcm[k + 1] * frac) / 32768.0));
    }
    return samples;
}

// `minutes` minutes of the three-voice conversation (empty when espeak-ng failed).
inline std::vector<float> conversation(int minutes)
{
    const std::pair<QString, QString> lines[] = {
        {QStringLiteral("Good morning everyone, let us start with the budget for the next quarter."), QStringLiteral("en-us")},
        {QStringLiteral("Thank you. The numbers look better than we expected, mostly thanks to the new customers."), QStringLiteral("en+f3")},
        {QStringLiteral("I agree, but we should still talk about the delays in the second project."), QStringLiteral("en+m3")},
    };
    std::vector<float> minute;
    while (minute.size() < 60u * 16000u) {
        for (const auto &[text, voice] : lines) {
            const std::vector<float> speech = espeak(text, voice);
            if (speech.empty())
                return {};
            minute.insert(minute.end(), speech.begin(), speech.end());
            minute.resize(minute.size() + 8000, 0.0f);
        }
    }
    minute.resize(60u * 16000u);
    std::vector<float> audio;
    audio.reserve(minute.size() * static_cast<std::size_t>(minutes));
    std::uint32_t noise = 12345;
    for (int m = 0; m < minutes; ++m) {
        for (float s : minute) {
            noise = noise * 1664525u + 1013904223u;
            audio.push_back(s + (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f) * 2e-3f);
        }
    }
    return audio;
}

} // namespace sayloom::bench
