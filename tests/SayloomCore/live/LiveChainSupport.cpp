#include "LiveChainSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QCryptographicHash>

#include <cmath>
#include <cstring>
#include <random>

namespace sayloom::testing {

namespace {

constexpr int rate = 48000;

struct TimedWord {
    double start;
    double end;
    QString text;
};

QList<TimedWord> wordsOf(const SpokenLine &line)
{
    const QStringList words = line.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<TimedWord> out;
    const double step = (line.end - line.start) / double(std::max<qsizetype>(words.size(), 1));
    for (qsizetype i = 0; i < words.size(); ++i)
        out.append({line.start + step * double(i), line.start + step * double(i + 1) - 0.03125, words[i]});
    return out;
}

QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + QStringLiteral(": ") + QString::fromUtf8(process.readAllStandardError());
    return {};
}

} // namespace

LiveDecodeResult ScriptedDecoder::answer(const QList<SpokenLine> &script, double start, double end)
{
    LiveDecodeResult result;
    QList<TokenSegmenter::Token> tokens;
    for (const SpokenLine &line : script) {
        QList<TimedWord> heard;
        for (const TimedWord &word : wordsOf(line)) {
            const double middle = (word.start + word.end) / 2;
            if (middle >= start && middle < end)
                heard.append(word);
        }
        if (heard.isEmpty())
            continue;
        QStringList texts;
        for (const TimedWord &word : heard) {
            texts.append(word.text);
            TokenSegmenter::Token token;
            token.text = QStringLiteral("▁") + word.text;
            token.start = word.start - start;
            token.end = word.end - start;
            tokens.append(token);
        }
        result.segments.append({heard.first().start, heard.last().end, texts.join(QLatin1Char(' '))});
    }
    result.tokens = tokens;
    return result;
}

QCoro::Task<LiveDecodeResult> ScriptedDecoder::decode(std::vector<float> samples, double start)
{
    const double end = start + double(samples.size()) / 16000.0;
    calls.append({start, end});
    co_return answer(m_script, start, end);
}

std::vector<float> burstTrack(double seconds, const QList<std::pair<double, double>> &bursts, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> track(size_t(seconds * rate));
    for (float &s : track)
        s = 0.001f * noise(random);
    for (const auto &[from, to] : bursts) {
        for (size_t i = size_t(from * rate); i < std::min(track.size(), size_t(to * rate)); ++i)
            track[i] = 0.2f * noise(random);
    }
    return track;
}

std::vector<float> spokenClip(const QString &text, const QString &voice)
{
    const QByteArray key = QCryptographicHash::hash((voice + QLatin1Char('|') + text).toUtf8(), QCryptographicHash::Md5).toHex();
    const QString folder = QDir::temp().filePath(QStringLiteral("sayloom-live-speech"));
    QDir().mkpath(folder);
    const QString raw = folder + QLatin1Char('/') + QString::fromLatin1(key) + QStringLiteral(".f32");
    if (!QFile::exists(raw)) {
        const QString wav = raw + QStringLiteral(".wav");
        const QString partial = raw + QStringLiteral(".part");
        QString failure = runTool(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("-s"),
                                                                QStringLiteral("160"), QStringLiteral("-w"), wav, text});
        if (failure.isEmpty())
            failure = runTool(QStringLiteral("sox"), {wav, QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                                                      QStringLiteral("1"), QStringLiteral("-t"), QStringLiteral("f32"), partial});
        QFile::remove(wav);
        if (!failure.isEmpty()) {
            ADD_FAILURE() << failure.toStdString();
            return {};
        }
        QFile::rename(partial, raw);
    }
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << raw.toStdString();
        return {};
    }
    const QByteArray bytes = file.readAll();
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

void placeClip(std::vector<float> &track, const std::vector<float> &clip, double at, float gain)
{
    const size_t from = size_t(std::llround(at * rate));
    for (size_t i = 0; i < clip.size() && from + i < track.size(); ++i)
        track[from + i] += gain * clip[i];
}

std::function<void(const LiveUpdate &)> ChainRun::collector()
{
    return [this](const LiveUpdate &update) {
        updates.append(update);
        lines.apply(update);
    };
}

LivePipeline::Stats ChainRun::run(LivePipeline &pipeline, const std::vector<float> &system,
                                  const std::vector<float> &mic, double t0, double systemLag, bool finish)
{
    intake->setTimeOrigin(t0);
    constexpr size_t buffer = rate / 100;
    const size_t total = std::max(system.size(), mic.size()) + size_t(systemLag * rate) + buffer;
    const auto lagFrames = size_t(std::llround(systemLag * rate));
    size_t sinceStep = 0;
    for (size_t at = 0; at < total; at += buffer) {
        if (at < mic.size()) {
            const AudioSamples samples{mic.data() + at, int64_t(std::min(buffer, mic.size() - at)), 1, rate};
            intake->appendMicAudio(samples, t0 + double(at) / rate);
        }
        if (at >= lagFrames && at - lagFrames < system.size()) {
            const size_t from = at - lagFrames;
            const AudioSamples samples{system.data() + from, int64_t(std::min(buffer, system.size() - from)), 1, rate};
            intake->appendSystemAudio(samples, double(from) / rate);
        }
        sinceStep += buffer;
        if (sinceStep >= rate / 4) {
            sinceStep = 0;
            runSync(pipeline.step());
        }
    }
    if (!finish)
        return {};
    runSync(pipeline.requestStop());
    return runSync(pipeline.finish());
}

QStringList ChainRun::finalTexts() const
{
    QStringList out;
    for (const LiveLine &line : lines.finals())
        out.append(line.text);
    return out;
}

} // namespace sayloom::testing
