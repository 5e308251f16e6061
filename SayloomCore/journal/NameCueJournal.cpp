#include "journal/NameCueJournal.h"

#include "foundation/Actor.h"
#include "foundation/UuidText.h"
#include "settings/AppSettings.h"
#include "storage/AdvisoryFileLock.h"
#include "storage/LogFileAppend.h"
#include "storage/OwnerOnlyFiles.h"

#include <QDateTime>
#include <QTimeZone>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <mutex>

using namespace Qt::StringLiterals;

namespace sayloom::NameCueJournal {

namespace {

QString dateText(Date date)
{
    const double seconds = date.secondsSince1970();
    if (!std::isfinite(seconds))
        return {};
    return QDateTime::fromSecsSinceEpoch(qint64(std::floor(seconds)), Qt::UTC).toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'"_s);
}

std::optional<Date> parseDate(const QString &text)
{
    static const QRegularExpression form(u"^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"_s);
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return Date::fromSecondsSince1970(double(time.toMSecsSinceEpoch()) / 1000.0);
}

bool finite(double value)
{
    return std::isfinite(value);
}

std::optional<QJsonObject> encode(const Proposal &p)
{
    QJsonArray spans;
    for (const auto &span : p.spans) {
        if (!finite(span[0]) || !finite(span[1]))
            return std::nullopt;
        spans.append(QJsonArray{span[0], span[1]});
    }
    if (!finite(p.speech) || !finite(p.confidence))
        return std::nullopt;
    QJsonObject o{{u"label"_s, p.label},
                  {u"speaker"_s, uuidText(p.speaker)},
                  {u"speakerName"_s, p.speakerName},
                  {u"speech"_s, p.speech},
                  {u"spans"_s, spans},
                  {u"confidence"_s, p.confidence},
                  {u"sharesNameWithRecognized"_s, p.sharesNameWithRecognized},
                  {u"fromCandidates"_s, p.fromCandidates}};
    if (p.suggested)
        o.insert(u"suggested"_s, *p.suggested);
    if (p.evidence)
        o.insert(u"evidence"_s, *p.evidence);
    return o;
}

std::optional<QJsonObject> encode(const Run &r)
{
    QJsonArray proposals;
    for (const Proposal &proposal : r.proposals) {
        const std::optional<QJsonObject> o = encode(proposal);
        if (!o)
            return std::nullopt;
        proposals.append(*o);
    }
    if (!finite(r.seconds))
        return std::nullopt;
    QJsonObject o{{u"reprocess"_s, r.reprocess},
                  {u"labels"_s, qint64(r.labels)},
                  {u"candidates"_s, qint64(r.candidates)},
                  {u"candidateSources"_s, QJsonArray::fromStringList(r.candidateSources)},
                  {u"truncated"_s, r.truncated},
                  {u"promptChars"_s, qint64(r.promptChars)},
                  {u"model"_s, r.model},
                  {u"seconds"_s, r.seconds},
                  {u"parsed"_s, r.parsed},
                  {u"proposals"_s, proposals}};
    if (r.error)
        o.insert(u"error"_s, *r.error);
    return o;
}

// Strict readers: a missing or null optional key is absent; a present value of the wrong type fails.
struct Reader {
    QJsonObject object;
    bool ok = true;

    QJsonValue value(const QString &key) const { return object.value(key); }
    static bool absent(const QJsonValue &v) { return v.isUndefined() || v.isNull(); }
    QString text(const QString &key)
    {
        const QJsonValue v = value(key);
        ok = ok && v.isString();
        return v.toString();
    }
    std::optional<QString> optionalText(const QString &key)
    {
        if (absent(value(key)))
            return std::nullopt;
        return text(key);
    }
    bool boolean(const QString &key)
    {
        const QJsonValue v = value(key);
        ok = ok && v.isBool();
        return v.toBool();
    }
    double number(const QString &key)
    {
        const QJsonValue v = value(key);
        ok = ok && v.isDouble();
        return v.toDouble();
    }
    std::int64_t integer(const QString &key)
    {
        const double d = number(key);
        ok = ok && d == std::trunc(d) && std::fabs(d) <= 9.007199254740992e15;
        return ok ? std::int64_t(d) : 0;
    }
    QUuid uuid(const QString &key)
    {
        const QString t = text(key);
        const std::optional<QUuid> id = t.size() == 36 ? uuidFromText(t) : std::nullopt;
        ok = ok && id.has_value();
        return id.value_or(QUuid());
    }
    QJsonArray array(const QString &key)
    {
        const QJsonValue v = value(key);
        ok = ok && v.isArray();
        return v.toArray();
    }
};

std::optional<Proposal> decodeProposal(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    Reader r{value.toObject()};
    Proposal p;
    p.label = r.text(u"label"_s);
    p.speaker = r.uuid(u"speaker"_s);
    p.speakerName = r.text(u"speakerName"_s);
    p.speech = r.number(u"speech"_s);
    for (const QJsonValue &span : r.array(u"spans"_s)) {
        const QJsonArray pair = span.toArray();
        if (!span.isArray() || pair.size() != 2 || !pair[0].isDouble() || !pair[1].isDouble())
            return std::nullopt;
        p.spans.append({pair[0].toDouble(), pair[1].toDouble()});
    }
    p.suggested = r.optionalText(u"suggested"_s);
    p.confidence = r.number(u"confidence"_s);
    p.evidence = r.optionalText(u"evidence"_s);
    p.sharesNameWithRecognized = r.boolean(u"sharesNameWithRecognized"_s);
    p.fromCandidates = r.boolean(u"fromCandidates"_s);
    return r.ok ? std::optional(p) : std::nullopt;
}

std::optional<Run> decodeRun(const QJsonObject &object)
{
    Reader r{object};
    Run run;
    run.reprocess = r.boolean(u"reprocess"_s);
    run.labels = r.integer(u"labels"_s);
    run.candidates = r.integer(u"candidates"_s);
    for (const QJsonValue &source : r.array(u"candidateSources"_s)) {
        if (!source.isString())
            return std::nullopt;
        run.candidateSources.append(source.toString());
    }
    run.truncated = r.boolean(u"truncated"_s);
    run.promptChars = r.integer(u"promptChars"_s);
    run.model = r.text(u"model"_s);
    run.seconds = r.number(u"seconds"_s);
    run.parsed = r.boolean(u"parsed"_s);
    run.error = r.optionalText(u"error"_s);
    for (const QJsonValue &value : r.array(u"proposals"_s)) {
        std::optional<Proposal> proposal = decodeProposal(value);
        if (!proposal)
            return std::nullopt;
        run.proposals.append(std::move(*proposal));
    }
    return r.ok ? std::optional(run) : std::nullopt;
}

std::mutex &processLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

QString defaultURL()
{
    return QDir(AppSettings::StorageLocation::current().dataDir).filePath(fileName);
}

std::optional<QByteArray> encodeLine(const Line &line)
{
    const QString at = dateText(line.at);
    if (at.isEmpty())
        return std::nullopt;
    QJsonObject o{{u"v"_s, qint64(line.v)}, {u"type"_s, line.type}, {u"at"_s, at}, {u"meeting"_s, uuidText(line.meeting)}};
    if (line.run) {
        const std::optional<QJsonObject> run = encode(*line.run);
        if (!run)
            return std::nullopt;
        o.insert(u"run"_s, *run);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<Line> decodeLine(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    Reader r{document.object()};
    Line line;
    line.v = r.integer(u"v"_s);
    line.type = r.text(u"type"_s);
    const std::optional<Date> at = parseDate(r.text(u"at"_s));
    line.meeting = r.uuid(u"meeting"_s);
    if (!r.ok || !at)
        return std::nullopt;
    line.at = *at;
    const QJsonValue run = r.value(u"run"_s);
    if (!Reader::absent(run)) {
        if (!run.isObject())
            return std::nullopt;
        line.run = decodeRun(run.toObject());
        if (!line.run)
            return std::nullopt;
    }
    return line;
}

void append(const Line &line, const QString &path)
{
    const std::optional<QByteArray> bytes = encodeLine(line);
    if (!bytes)
        return;
    std::lock_guard<std::mutex> guard(processLock());
    AdvisoryFileLock fileLock(QFileInfo(path).dir().filePath(u".name-cues.jsonl.lock"_s));
    const bool existed = QFileInfo::exists(path);
    if (!existed && QDir().mkpath(QFileInfo(path).absolutePath()))
        OwnerOnlyFiles::createNewFile(path);
    LogFileAppend::append(*bytes, path, true);
}

QList<Line> read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QList<Line> lines;
    for (QByteArray piece : bytes.split('\n')) {
        if (piece.endsWith('\r'))
            piece.chop(1);
        if (piece.isEmpty())
            continue;
        if (std::optional<Line> line = decodeLine(piece))
            lines.append(std::move(*line));
    }
    return lines;
}

QList<QByteArray> meetingMarkers(const QSet<QUuid> &meetingIDs)
{
    QList<QByteArray> markers;
    for (const QUuid &id : meetingIDs)
        markers.append("\"meeting\":\"" + uuidText(id).toUtf8() + '"');
    return markers;
}

void purgeNow(const QSet<QUuid> &meetingIDs, const QString &path)
{
    const QList<QByteArray> markers = meetingMarkers(meetingIDs);
    if (markers.isEmpty())
        return;
    std::lock_guard<std::mutex> guard(processLock());
    AdvisoryFileLock fileLock(QFileInfo(path).dir().filePath(u".name-cues.jsonl.lock"_s));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    QByteArray content;
    bool dropped = false;
    for (const QByteArray &piece : bytes.split('\n')) {
        if (piece.isEmpty())
            continue;
        bool marked = false;
        for (const QByteArray &marker : markers) {
            if (piece.contains(marker)) {
                marked = true;
                break;
            }
        }
        if (marked) {
            dropped = true;
            continue;
        }
        content += piece;
        content += '\n';
    }
    if (!dropped)
        return;
    const QString temporary = QFileInfo(path).dir().filePath(u".name-cues.jsonl.tmp"_s);
    ::unlink(QFile::encodeName(temporary).constData());
    if (!OwnerOnlyFiles::createNewFile(temporary))
        return;
    QFile staged(temporary);
    if (!staged.open(QIODevice::WriteOnly | QIODevice::Truncate) || staged.write(content) != content.size() || !staged.flush()) {
        staged.close();
        QFile::remove(temporary);
        return;
    }
    staged.close();
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
        QFile::remove(temporary);
}

QFuture<void> purge(const QSet<QUuid> &meetingIDs, const QString &path)
{
    if (meetingIDs.isEmpty())
        return QtFuture::makeReadyFuture();
    static Actor *queue = new Actor(u"sayloom.name-cues.purge"_s);   // lives as long as the process
    return queue->post([meetingIDs, path] { purgeNow(meetingIDs, path); });
}

} // namespace sayloom::NameCueJournal
