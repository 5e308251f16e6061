#include "evaluation/EchoScanRunner.h"

#include "echo/EchoDedup.h"
#include "entry/CommandLineOutput.h"
#include "evaluation/EvaluationFiles.h"
#include "foundation/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace sayloom::EchoScanRunner {

namespace {

[[noreturn]] void unreadable(const QString &why)
{
    throw ScanError(u"Экспорт не читается: %1."_s.arg(why));
}

const json &required(const json &object, const char *key, json::value_t type)
{
    const auto found = object.find(key);
    if (found == object.end())
        unreadable(u"нет поля «%1»"_s.arg(QString::fromLatin1(key)));
    const bool fits = type == json::value_t::number_float ? found->is_number() : found->type() == type;
    if (!fits)
        unreadable(u"поле «%1» другого типа"_s.arg(QString::fromLatin1(key)));
    return *found;
}

QString text(const json &object, const char *key)
{
    return QString::fromStdString(required(object, key, json::value_t::string).get<std::string>());
}

QList<TranscriptSegment> segments(const json &object, const char *key)
{
    QList<TranscriptSegment> result;
    for (const json &item : required(object, key, json::value_t::array)) {
        if (!item.is_object())
            unreadable(u"сегмент не объект"_s);
        result.append({required(item, "start", json::value_t::number_float).get<double>(),
                       required(item, "end", json::value_t::number_float).get<double>(), text(item, "text")});
    }
    return result;
}

EchoDedup::DetectorParams detector(qint64 minProbes, double windowLength, double threshold, double minLag)
{
    return {.windowLength = windowLength, .minProbes = minProbes, .threshold = threshold, .minLag = minLag};
}

struct WindowRow {
    QString id;
    QString title;
    EchoDedup::WindowVerdict window;
};

QString windowLine(const WindowRow &row)
{
    return u"  "_s + leadingGraphemes(row.id, 8)
           + QString::asprintf("  %3.0f–%3.0f мин  доля %5.1f%%  (%lld из %lld)  ", row.window.start / 60.0,
                               row.window.end / 60.0, row.window.echoShare() * 100.0,
                               static_cast<long long>(row.window.hits), static_cast<long long>(row.window.probes))
           + leadingGraphemes(row.title, 50) + u'\n';
}

qint64 wordCount(const QList<TranscriptSegment> &segments)
{
    qint64 count = 0;
    for (const TranscriptSegment &segment : segments)
        count += EchoDedup::words(segment.text, segment.start, segment.end).size();
    return count;
}

QString withoutHyphens(const QString &text)
{
    return QString(text).remove(u'-');
}

} // namespace

QList<MeetingDump> decodeExport(const QByteArray &bytes)
{
    const json document = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (document.is_discarded())
        unreadable(u"это не JSON"_s);
    if (!document.is_array())
        unreadable(u"это не список встреч"_s);
    QList<MeetingDump> dumps;
    for (const json &item : document) {
        if (!item.is_object())
            unreadable(u"встреча не объект"_s);
        dumps.append({text(item, "id"), text(item, "title"), segments(item, "mic"), segments(item, "system")});
    }
    return dumps;
}

bool matchesPrefix(const QString &id, const QString &prefix)
{
    return withoutHyphens(id.toUpper()).startsWith(withoutHyphens(prefix.toUpper()));
}

void explain(const QString &title, const QList<TranscriptSegment> &mic, const QList<TranscriptSegment> &system,
             qint64 minProbes, double windowLength, double threshold, double minLag, const Output &out)
{
    const EchoDedup::Params params = EchoDedup::Params::retimedByAnchors();
    const EchoDedup::GatedResult gated =
        EchoDedup::applyGated(mic, system, params, detector(minProbes, windowLength, threshold, minLag));
    const QList<EchoDedup::WindowVerdict> triggered = gated.triggeredWindows();
    out(u"== "_s + title + u"  (сдвиг "_s + QString::asprintf("%.1f", gated.lag) + u" с, сработало окон "_s
        + QString::number(triggered.size()) + u" из "_s + QString::number(gated.windows.size()) + u")\n"_s);

    struct Row {
        double start;
        QString text;
    };
    QList<Row> rows;
    for (const TranscriptSegment &segment : system)
        rows.append({segment.start, u"   собеседник  "_s + segment.text});
    for (const TranscriptSegment &segment : mic) {
        if (!EchoDedup::overlapsTriggered(segment.start, segment.end, gated.windows)) {
            rows.append({segment.start, u"   Я            "_s + segment.text});
            continue;
        }
        const EchoDedup::Result cleaned = EchoDedup::apply({segment}, system, params, gated.lag);
        if (cleaned.segments.isEmpty())
            rows.append({segment.start, u" ✗ Я (убрано)   "_s + segment.text});
        else if (cleaned.segments.first().text == segment.text)
            rows.append({segment.start, u"   Я            "_s + segment.text});
        else
            rows.append({segment.start, u" ✂ Я (обрезано) "_s + segment.text + u"  →  "_s + cleaned.segments.first().text});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.start < b.start; });
    for (const Row &row : rows)
        out(QString::asprintf("%6.1f", row.start) + row.text + u'\n');
}

void scan(const QList<MeetingDump> &dumps, qint64 minProbes, const std::optional<QString> &explainPrefix,
          double windowLength, double threshold, double minLag, const Output &out)
{
    if (explainPrefix) {
        bool found = false;
        for (const MeetingDump &dump : dumps) {
            if (!matchesPrefix(dump.id, *explainPrefix))
                continue;
            found = true;
            explain(dump.title, dump.mic, dump.system, minProbes, windowLength, threshold, minLag, out);
        }
        if (!found)
            out(u"Встреча с id-префиксом "_s + *explainPrefix + u" не найдена в экспорте.\n"_s);
        return;
    }

    const EchoDedup::Params params = EchoDedup::Params::retimedByAnchors();
    const EchoDedup::DetectorParams gate = detector(minProbes, windowLength, threshold, minLag);
    qint64 totalWindows = 0, evidenceWindows = 0, withoutEvidence = 0;
    qint64 buckets[5] = {0, 0, 0, 0, 0};
    QList<WindowRow> triggeredRows, top;
    qint64 ownerWords = 0, removedByGate = 0, removedBesides = 0;
    for (const MeetingDump &dump : dumps) {
        const EchoDedup::GatedResult gated = EchoDedup::applyGated(dump.mic, dump.system, params, gate);
        totalWindows += gated.windows.size();
        std::optional<double> largest;
        bool anyTriggered = false;
        for (const EchoDedup::WindowVerdict &window : gated.windows) {
            if (window.probes >= minProbes) {
                ++evidenceWindows;
                largest = std::max(largest.value_or(window.echoShare()), window.echoShare());
                top.append({dump.id, dump.title, window});
            }
            if (window.triggered) {
                anyTriggered = true;
                triggeredRows.append({dump.id, dump.title, window});
            }
        }
        if (!largest) {
            ++withoutEvidence;
        } else {
            const double percent = *largest * 100.0;
            buckets[percent < 2 ? 0 : percent < 5 ? 1 : percent < 10 ? 2 : percent < 20 ? 3 : 4] += 1;
        }
        if (anyTriggered)
            out(u"  сдвиг "_s + leadingGraphemes(dump.id, 8) + QString::asprintf(": %+.1f с\n", gated.lag));
        std::stable_sort(top.begin(), top.end(), [](const WindowRow &a, const WindowRow &b) {
            return a.window.echoShare() > b.window.echoShare();
        });
        if (top.size() > 10)
            top.resize(10);
        ownerWords += wordCount(dump.mic);
        removedByGate += gated.removedWords;
        QList<TranscriptSegment> outside;
        for (const TranscriptSegment &segment : dump.mic)
            if (!EchoDedup::overlapsTriggered(segment.start, segment.end, gated.windows))
                outside.append(segment);
        removedBesides += EchoDedup::apply(outside, dump.system, params, gated.lag).removedWords;
    }

    out(u"Встреч: "_s + QString::number(dumps.size()) + u"; окон по "_s + QString::number(qint64(windowLength / 60))
        + u" мин: "_s + QString::number(totalWindows) + u", с достаточной уликой (≥"_s + QString::number(minProbes)
        + u" длинных слов собеседников): "_s + QString::number(evidenceWindows) + u'\n');
    out(u"Макс. доля повторов по встрече: <2% — "_s + QString::number(buckets[0]) + u", 2–5% — "_s
        + QString::number(buckets[1]) + u", 5–10% — "_s + QString::number(buckets[2]) + u", 10–20% — "_s
        + QString::number(buckets[3]) + u", ≥20% — "_s + QString::number(buckets[4]) + u"; без улики — "_s
        + QString::number(withoutEvidence) + u'\n');
    out(QString::asprintf("Порог %.0f%%: сработало окон — %lld\n", threshold * 100.0,
                          static_cast<long long>(triggeredRows.size())));
    for (const WindowRow &row : triggeredRows)
        out(windowLine(row));
    out(u"Самые «эховые» окна:\n"_s);
    for (const WindowRow &row : top)
        out(windowLine(row));
    const double words = double(std::max<qint64>(ownerWords, 1));
    out(QString::asprintf("Слов «Я» в архиве: %lld. С гейтом чистка снимает %lld (%.3f%%) — только в сработавших "
                          "окнах; без гейта сняла бы ещё %lld (%.2f%%) вне их.\n",
                          static_cast<long long>(ownerWords), static_cast<long long>(removedByGate),
                          double(removedByGate) / words * 100.0, static_cast<long long>(removedBesides),
                          double(removedBesides) / words * 100.0));
}

void run(const QString &exportFile, qint64 minProbes, const std::optional<QString> &explainPrefix,
         double windowLength, double threshold, double minLag)
{
    const std::optional<QByteArray> bytes = EvaluationFiles::readWhole(exportFile);
    if (!bytes)
        throw ScanError(u"Не удалось прочитать экспорт «%1»."_s.arg(exportFile));
    const QList<MeetingDump> dumps = decodeExport(*bytes);
    scan(dumps, minProbes, explainPrefix, windowLength, threshold, minLag, writeStandardOutput);
}

} // namespace sayloom::EchoScanRunner
