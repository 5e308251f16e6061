#include "live/LiveReplay.h"

#include "editing/RussianTexts.h"
#include "foundation/JsonText.h"
#include "live/LiveModelHolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>


namespace sayloom::LiveReplay {

QString usageText()
{
    return QStringLiteral("Использование: --live-sim <system.m4a> [--mic-track <mic.m4a>] [--cues <call-cues.jsonl>] "
                          "[--owner \"Имя\"] [--realtime] [--json]");
}

QString speakerLabel(const LiveSpeaker &speaker)
{
    if (speaker.isOwner())
        return QStringLiteral("Я");
    if (speaker.isSeveral())
        return QStringLiteral("Несколько голосов");
    if (speaker.isUnknown())
        return QStringLiteral("Собеседник");
    return speaker.name();
}

int readCueJournal(const QByteArray &contents, LiveAudioIntake &intake, LiveCueBuffer &cues)
{
    int count = 0;
    for (const QByteArray &piece : contents.split('\n')) {
        if (piece.isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(piece);
        if (!document.isObject())
            continue;
        const QJsonObject object = document.object();
        const QJsonValue kind = object.value(QStringLiteral("kind"));
        const QJsonValue host = object.value(QStringLiteral("host"));
        if (!kind.isString() || !host.isDouble())
            continue;
        if (kind.toString() == QLatin1String("t0")) {
            intake.setTimeOrigin(host.toDouble());
            continue;
        }
        if (kind.toString() != QLatin1String("cue"))
            continue;
        const QJsonValue session = object.value(QStringLiteral("session"));
        const QJsonValue tiles = object.value(QStringLiteral("tiles"));
        if (!session.isString() || !tiles.isArray())
            continue;
        QList<BridgeTile> taken;
        for (const QJsonValue &value : tiles.toArray()) {
            if (!value.isObject())
                continue;
            const QJsonObject tile = value.toObject();
            const QJsonValue key = tile.value(QStringLiteral("key"));
            if (!key.isString())
                continue;
            BridgeTile entry;
            entry.key = key.toString();
            if (const QJsonValue name = tile.value(QStringLiteral("name")); name.isString())
                entry.name = name.toString();
            if (const QJsonValue local = tile.value(QStringLiteral("local")); local.isBool())
                entry.local = local.toBool();
            entry.dominant = tile.value(QStringLiteral("dominant")).toBool(false);
            entry.active = tile.value(QStringLiteral("active")).toBool(false);
            taken.append(entry);
        }
        cues.append(session.toString(), taken, host.toDouble());
        ++count;
    }
    return count;
}

QStringList updateLines(const LiveUpdate &update, bool json)
{
    QStringList lines;
    for (const qint64 id : update.removed) {
        if (json)
            lines.append(QStringLiteral("{\"removed\":%1}").arg(id));
        else
            lines.append(QStringLiteral("✂ убрана строка #%1 (эхо собеседника)").arg(id));
    }
    for (const LiveLine &line : update.added) {
        if (!json) {
            lines.append(QStringLiteral("#%1 [%2 → %3] %4: %5")
                             .arg(QString::number(line.id), timestampText(line.start), timestampText(line.end),
                                  speakerLabel(line.speaker), line.text));
            continue;
        }
        QByteArray out = "{\"end\":";
        if (!JsonText::appendNumber(out, line.end))
            continue;
        out += ",\"id\":" + QByteArray::number(line.id) + ",\"speaker\":";
        JsonText::appendString(out, speakerLabel(line.speaker), false);
        out += ",\"start\":";
        if (!JsonText::appendNumber(out, line.start))
            continue;
        out += ",\"text\":";
        JsonText::appendString(out, line.text, false);
        out += ",\"track\":";
        JsonText::appendString(out, LiveAudioIntake::rawValue(line.track), false);
        out += '}';
        lines.append(QString::fromUtf8(out));
    }
    return lines;
}

QString summaryText(const LivePipeline::Stats &stats, double soundSeconds, double runSeconds, bool realtime)
{
    const double decodeAll = stats.decodeSeconds + stats.interimDecodeSeconds;
    const double rtf = stats.audioSeconds > 0 ? decodeAll / stats.audioSeconds : 0;
    const double meanLatency = stats.lines > 0 ? stats.latencySum / double(stats.lines) : 0;
    auto f = [](const char *format, double value) { return QString::asprintf(format, value); };
    QString text;
    text += QLatin1Char('\n');
    text += QStringLiteral("— Сводка —\n");
    text += QStringLiteral("Звук: %1 с, прогон: %2 с%3\n")
                .arg(f("%.0f", soundSeconds), f("%.1f", runSeconds),
                     realtime ? QStringLiteral(" (в реальном времени)") : QString());
    text += QStringLiteral("Фраз: %1, строк: %2, выброшено из очереди: %3, сбоев: %4\n")
                .arg(stats.phrases)
                .arg(stats.lines)
                .arg(stats.droppedPhrases)
                .arg(stats.failures);
    text += QStringLiteral("Разрезано по смене говорящего: %1 фраз\n").arg(stats.splitPhrases);
    text += QStringLiteral("Растущий текст: %1 обновлений, %2 с звука, декод %3 с\n")
                .arg(QString::number(stats.interimDecodes), f("%.0f", stats.interimAudioSeconds),
                     f("%.1f", stats.interimDecodeSeconds));
    text += QStringLiteral("Эхо: выброшено строк «Я» %1, исправлено задним числом %2\n")
                .arg(stats.echoDroppedLines)
                .arg(stats.echoRetracted);
    text += QStringLiteral("Декод всего: %1 с на %2 с речи (RTF %3)\n")
                .arg(f("%.1f", decodeAll), f("%.0f", stats.audioSeconds), f("%.3f", rtf));
    text += QStringLiteral("Задержка после конца фразы: средняя %1 с, макс %2 с\n")
                .arg(f("%.1f", meanLatency), f("%.1f", stats.latencyMax));
    return text;
}

namespace {

std::vector<float> window(const std::vector<float> &samples, size_t from, size_t to)
{
    from = std::min(from, samples.size());
    to = std::min(to, samples.size());
    if (from >= to)
        return {};
    return std::vector<float>(samples.begin() + std::ptrdiff_t(from), samples.begin() + std::ptrdiff_t(to));
}

} // namespace

QCoro::Task<LivePipeline::Stats> feed(LivePipeline &pipeline, std::vector<float> system, std::vector<float> mic,
                                      bool realtime, std::function<double()> elapsed)
{
    const size_t total = std::max(system.size(), mic.size());
    const double totalSeconds = double(total) / sampleRate;
    for (double position = 0; total > 0 && position < totalSeconds; position += windowSeconds) {
        const auto from = static_cast<size_t>(position * sampleRate);
        const auto to = static_cast<size_t>((position + windowSeconds) * sampleRate);
        std::vector<float> systemWindow = window(system, from, to);
        if (!systemWindow.empty())
            co_await pipeline.ingest(std::move(systemWindow), LiveAudioIntake::Track::system, sampleRate, position);
        std::vector<float> micWindow = window(mic, from, to);
        if (!micWindow.empty())
            co_await pipeline.ingest(std::move(micWindow), LiveAudioIntake::Track::mic, sampleRate, position);
        co_await pipeline.step();
        if (realtime) {
            const double wait = position + windowSeconds - elapsed();
            if (wait > 0)
                co_await LiveModelHolder::standardSleep(wait);
        }
    }
    co_return co_await pipeline.finish();
}

} // namespace sayloom::LiveReplay
