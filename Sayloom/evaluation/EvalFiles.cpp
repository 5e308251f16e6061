#include "evaluation/EvalFiles.h"

#include "entry/CommandLineOutput.h"
#include "evaluation/EvaluationFiles.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace sayloom::EvalHarness {

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

const Json &member(const Json &object, const char *key)
{
    if (!object.is_object())
        throw std::runtime_error("not an object");
    const auto found = object.find(key);
    if (found == object.end())
        throw std::runtime_error(std::string("missing key ") + key);
    return *found;
}

QString textOf(const Json &value)
{
    if (!value.is_string())
        throw std::runtime_error("not a text");
    return QString::fromStdString(value.get<std::string>());
}

double numberOf(const Json &value)
{
    if (!value.is_number())
        throw std::runtime_error("not a number");
    return value.get<double>();
}

qint64 integerOf(const Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<quint64>();
        if (unsignedValue > quint64(std::numeric_limits<qint64>::max()))
            throw std::runtime_error("integer out of range");
        return qint64(unsignedValue);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::floor(number) == number && std::fabs(number) < 9.0e18)
            return qint64(number);
    }
    throw std::runtime_error("not an integer");
}

bool flagOf(const Json &value)
{
    if (!value.is_boolean())
        throw std::runtime_error("not a flag");
    return value.get<bool>();
}

Date dateOf(const Json &value)
{
    const std::optional<Date> date = dateFromText(textOf(value));
    if (!date)
        throw std::runtime_error("not an internet date-time");
    return *date;
}

QList<float> vectorOf(const Json &value)
{
    if (!value.is_array())
        throw std::runtime_error("not a list");
    QList<float> vector;
    vector.reserve(qsizetype(value.size()));
    for (const Json &element : value)
        vector.append(float(numberOf(element)));
    return vector;
}

Json dateJson(Date date)
{
    // A date without a form is written as a non-finite number, which the encoder refuses.
    const std::optional<QString> text = dateText(date);
    return text ? Json(utf8(*text)) : Json(std::nan(""));
}

RecoSummary recoFromJson(const Json &json)
{
    RecoSummary summary;
    summary.threshold = float(numberOf(member(json, "threshold")));
    summary.enrolledQueries = integerOf(member(json, "enrolledQueries"));
    summary.correct = integerOf(member(json, "correct"));
    summary.confused = integerOf(member(json, "confused"));
    summary.falseReject = integerOf(member(json, "falseReject"));
    summary.novelQueries = integerOf(member(json, "novelQueries"));
    summary.falseAccept = integerOf(member(json, "falseAccept"));
    summary.recall = numberOf(member(json, "recall"));
    summary.confusionRate = numberOf(member(json, "confusionRate"));
    summary.falseRejectRate = numberOf(member(json, "falseRejectRate"));
    summary.falseAcceptRate = numberOf(member(json, "falseAcceptRate"));
    return summary;
}

Json recoJson(const RecoSummary &summary)
{
    return Json{{"threshold", float32Value(summary.threshold)},
                {"enrolledQueries", summary.enrolledQueries},
                {"correct", summary.correct},
                {"confused", summary.confused},
                {"falseReject", summary.falseReject},
                {"novelQueries", summary.novelQueries},
                {"falseAccept", summary.falseAccept},
                {"recall", summary.recall},
                {"confusionRate", summary.confusionRate},
                {"falseRejectRate", summary.falseRejectRate},
                {"falseAcceptRate", summary.falseAcceptRate}};
}

template <class T>
ReadResult<T> readRecord(const QString &path, T (*decode)(const Json &))
{
    ReadResult<T> result;
    const QFileInfo info(path);
    result.missing = !info.exists();
    if (const std::optional<QByteArray> bytes = EvaluationFiles::readWhole(path)) {
        try {
            result.value = decode(Json::parse(bytes->constBegin(), bytes->constEnd()));
            return result;
        } catch (const std::exception &) {
        }
    }
    logLine(u"Не удалось прочитать "_s + path);
    return result;
}

} // namespace

double float32Value(float value)
{
    if (!std::isfinite(value))
        return double(value);
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return double(value);
    *end = '\0';
    return std::strtod(buffer, nullptr);
}

std::optional<QString> dateText(Date date)
{
    const double seconds = date.secondsSince1970();
    if (!std::isfinite(seconds) || std::fabs(seconds) > 2.5e11)
        return std::nullopt;
    const QDateTime time = QDateTime::fromSecsSinceEpoch(qint64(std::floor(seconds)), Qt::UTC);
    if (!time.isValid())
        return std::nullopt;
    return time.toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'"_s);
}

std::optional<Date> dateFromText(const QString &text)
{
    static const QRegularExpression form(
        u"^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"_s);
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return Date::fromSecondsSince1970(double(time.toSecsSinceEpoch()));
}

Json toJson(const QList<float> &vector)
{
    Json list = Json::array();
    for (float value : vector)
        list.push_back(float32Value(value));
    return list;
}

Json toJson(const GoldMeeting &gold)
{
    Json utterances = Json::array();
    for (const GoldUtterance &line : gold.utterances)
        utterances.push_back(Json{{"start", line.start},
                                  {"end", line.end},
                                  {"speaker", utf8(line.speaker)},
                                  {"isLocalUser", line.isLocalUser},
                                  {"text", utf8(line.text)}});
    Json json{{"meetingID", utf8(gold.meetingID)},
              {"title", utf8(gold.title)},
              {"startedAt", dateJson(gold.startedAt)},
              {"duration", gold.duration},
              {"utterances", utterances}};
    if (gold.audioFolder)
        json["audioFolder"] = utf8(*gold.audioFolder);
    return json;
}

Json toJson(const SpanCache &cache)
{
    Json spans = Json::array();
    for (const CachedSpan &span : cache.spans)
        spans.push_back(Json{{"start", span.start},
                             {"end", span.end},
                             {"speakerId", utf8(span.speakerId)},
                             {"embedding", toJson(span.embedding)}});
    Json json{{"source", utf8(cache.source)}, {"spans", spans}};
    if (cache.registry)
        json["registry"] = utf8(*cache.registry);
    return json;
}

Json toJson(const CorpusManifest &manifest)
{
    Json meetings = Json::array();
    for (const CorpusEntry &entry : manifest.meetings)
        meetings.push_back(Json{{"meetingID", utf8(entry.meetingID)},
                                {"token", utf8(entry.token)},
                                {"title", utf8(entry.title)},
                                {"startedAt", dateJson(entry.startedAt)},
                                {"duration", entry.duration},
                                {"systemSpeakers", entry.systemSpeakers},
                                {"utterances", entry.utterances},
                                {"hasSpans", entry.hasSpans},
                                {"spanCount", entry.spanCount}});
    return Json{{"meetings", meetings}};
}

Json toJson(const GalleryEntry &entry)
{
    Json prints = Json::array();
    for (const QList<float> &print : entry.prints)
        prints.push_back(toJson(print));
    return Json{{"name", utf8(entry.name)}, {"prints", prints}};
}

Json toJson(const Scorecard &scorecard)
{
    Json sweep = Json::array();
    for (const RecoSummary &summary : scorecard.recognitionSweep)
        sweep.push_back(recoJson(summary));
    const DiarSummary &diarization = scorecard.diarization;
    return Json{{"meetings", scorecard.meetings},
                {"meetingsWithSpans", scorecard.meetingsWithSpans},
                {"recognitionDefault", recoJson(scorecard.recognitionDefault)},
                {"recognitionSweep", sweep},
                {"diarization", Json{{"meetingsScored", diarization.meetingsScored},
                                     {"speechWeightedAccuracy", diarization.speechWeightedAccuracy},
                                     {"meanAccuracy", diarization.meanAccuracy},
                                     {"totalSplit", diarization.totalSplit},
                                     {"totalMerge", diarization.totalMerge}}}};
}

Json toJson(const ReplaySnapshot &snapshot)
{
    Json json{{"meetings", snapshot.meetings},
              {"correctShare", snapshot.correctShare},
              {"confusedShare", snapshot.confusedShare},
              {"missedShare", snapshot.missedShare},
              {"newcomerShare", snapshot.newcomerShare},
              {"archiveAccuracy", snapshot.archiveAccuracy},
              {"identities", snapshot.identities},
              {"realPeople", snapshot.realPeople}};
    if (snapshot.mergedShare)
        json["mergedShare"] = *snapshot.mergedShare;
    if (snapshot.fragmentedShare)
        json["fragmentedShare"] = *snapshot.fragmentedShare;
    return json;
}

GoldMeeting goldFromJson(const Json &json)
{
    GoldMeeting gold;
    gold.meetingID = textOf(member(json, "meetingID"));
    gold.title = textOf(member(json, "title"));
    gold.startedAt = dateOf(member(json, "startedAt"));
    gold.duration = numberOf(member(json, "duration"));
    if (const auto folder = json.find("audioFolder"); folder != json.end() && !folder->is_null())
        gold.audioFolder = textOf(*folder);
    const Json &utterances = member(json, "utterances");
    if (!utterances.is_array())
        throw std::runtime_error("utterances is not a list");
    for (const Json &line : utterances)
        gold.utterances.append(GoldUtterance{numberOf(member(line, "start")), numberOf(member(line, "end")),
                                             textOf(member(line, "speaker")), flagOf(member(line, "isLocalUser")),
                                             textOf(member(line, "text"))});
    return gold;
}

SpanCache spanCacheFromJson(const Json &json)
{
    SpanCache cache;
    cache.source = textOf(member(json, "source"));
    if (const auto registry = json.find("registry"); registry != json.end() && !registry->is_null())
        cache.registry = textOf(*registry);
    const Json &spans = member(json, "spans");
    if (!spans.is_array())
        throw std::runtime_error("spans is not a list");
    for (const Json &span : spans)
        cache.spans.append(CachedSpan{numberOf(member(span, "start")), numberOf(member(span, "end")),
                                      textOf(member(span, "speakerId")), vectorOf(member(span, "embedding"))});
    return cache;
}

CorpusManifest manifestFromJson(const Json &json)
{
    CorpusManifest manifest;
    const Json &meetings = member(json, "meetings");
    if (!meetings.is_array())
        throw std::runtime_error("meetings is not a list");
    for (const Json &row : meetings)
        manifest.meetings.append(CorpusEntry{textOf(member(row, "meetingID")), textOf(member(row, "token")),
                                             textOf(member(row, "title")), dateOf(member(row, "startedAt")),
                                             numberOf(member(row, "duration")),
                                             integerOf(member(row, "systemSpeakers")),
                                             integerOf(member(row, "utterances")), flagOf(member(row, "hasSpans")),
                                             integerOf(member(row, "spanCount"))});
    return manifest;
}

Scorecard scorecardFromJson(const Json &json)
{
    Scorecard scorecard;
    scorecard.meetings = integerOf(member(json, "meetings"));
    scorecard.meetingsWithSpans = integerOf(member(json, "meetingsWithSpans"));
    scorecard.recognitionDefault = recoFromJson(member(json, "recognitionDefault"));
    const Json &sweep = member(json, "recognitionSweep");
    if (!sweep.is_array())
        throw std::runtime_error("recognitionSweep is not a list");
    for (const Json &summary : sweep)
        scorecard.recognitionSweep.append(recoFromJson(summary));
    const Json &diarization = member(json, "diarization");
    scorecard.diarization.meetingsScored = integerOf(member(diarization, "meetingsScored"));
    scorecard.diarization.speechWeightedAccuracy = numberOf(member(diarization, "speechWeightedAccuracy"));
    scorecard.diarization.meanAccuracy = numberOf(member(diarization, "meanAccuracy"));
    scorecard.diarization.totalSplit = integerOf(member(diarization, "totalSplit"));
    scorecard.diarization.totalMerge = integerOf(member(diarization, "totalMerge"));
    return scorecard;
}

ReplaySnapshot replaySnapshotFromJson(const Json &json)
{
    ReplaySnapshot snapshot;
    snapshot.meetings = integerOf(member(json, "meetings"));
    snapshot.correctShare = numberOf(member(json, "correctShare"));
    snapshot.confusedShare = numberOf(member(json, "confusedShare"));
    snapshot.missedShare = numberOf(member(json, "missedShare"));
    snapshot.newcomerShare = numberOf(member(json, "newcomerShare"));
    snapshot.archiveAccuracy = numberOf(member(json, "archiveAccuracy"));
    snapshot.identities = integerOf(member(json, "identities"));
    snapshot.realPeople = integerOf(member(json, "realPeople"));
    if (const auto merged = json.find("mergedShare"); merged != json.end() && !merged->is_null())
        snapshot.mergedShare = numberOf(*merged);
    if (const auto fragmented = json.find("fragmentedShare"); fragmented != json.end() && !fragmented->is_null())
        snapshot.fragmentedShare = numberOf(*fragmented);
    return snapshot;
}

bool isEncodable(const Json &json)
{
    switch (json.type()) {
    case Json::value_t::number_float:
        return std::isfinite(json.get<double>());
    case Json::value_t::array:
    case Json::value_t::object:
        for (const Json &element : json)
            if (!isEncodable(element))
                return false;
        return true;
    default:
        return true;
    }
}

std::optional<QByteArray> encode(const Json &json)
{
    if (!isEncodable(json))
        return std::nullopt;
    // The object type keeps its keys sorted; the serialiser leaves "/" unescaped and writes
    // non-ASCII text as UTF-8.
    std::string text = json.dump(2);
    text.push_back('\n');
    return QByteArray::fromStdString(text);
}

ReadResult<SpanCache> readSpanCache(const QString &path)
{
    return readRecord<SpanCache>(path, spanCacheFromJson);
}

ReadResult<CorpusManifest> readManifest(const QString &path)
{
    return readRecord<CorpusManifest>(path, manifestFromJson);
}

ReadResult<GoldMeeting> readGold(const QString &path)
{
    return readRecord<GoldMeeting>(path, goldFromJson);
}

ReadResult<Scorecard> readScorecard(const QString &path)
{
    return readRecord<Scorecard>(path, scorecardFromJson);
}

ReadResult<ReplaySnapshot> readReplaySnapshot(const QString &path)
{
    return readRecord<ReplaySnapshot>(path, replaySnapshotFromJson);
}

std::optional<QString> tryWriteJSON(const Json &json, const QString &path)
{
    const std::optional<QByteArray> bytes = encode(json);
    if (!bytes)
        return u"значение не является конечным числом и не записывается в JSON"_s;
    // A folder that cannot be made is reported by the write that follows.
    const QString parent = QFileInfo(path).path();
    if (!parent.isEmpty()) {
        try {
            EvaluationFiles::makePrivateFolder(parent);
        } catch (const std::exception &) {
        }
    }
    return EvaluationFiles::tryWriteAtomically(path, *bytes);
}

void writeJSON(const Json &json, const QString &path)
{
    if (const std::optional<QString> reason = tryWriteJSON(json, path)) {
        logLine(u"Не удалось записать "_s + path + u": "_s + *reason);
        throw CommandExit{1};
    }
}

void writeSpanCache(const SpanCache &cache, const QString &path)
{
    writeJSON(toJson(cache), path);
}

void writeGold(const GoldMeeting &gold, const QString &path)
{
    writeJSON(toJson(gold), path);
}

void writeManifest(const CorpusManifest &manifest, const QString &path)
{
    writeJSON(toJson(manifest), path);
}

void writeScorecard(const Scorecard &scorecard, const QString &path)
{
    writeJSON(toJson(scorecard), path);
}

void writeReplaySnapshot(const ReplaySnapshot &snapshot, const QString &path)
{
    writeJSON(toJson(snapshot), path);
}

void logLine(const QString &text)
{
    writeStandardError(text + u'\n');
}

} // namespace sayloom::EvalHarness
