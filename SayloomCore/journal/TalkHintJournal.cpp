#include "journal/TalkHintJournal.h"

#include "foundation/JsonText.h"
#include "foundation/UuidText.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <map>
#include <string>

using namespace Qt::StringLiterals;

namespace sayloom::TalkHintJournal {

QString rawValue(TalkLineOutcome outcome)
{
    switch (outcome) {
    case TalkLineOutcome::followed: return u"followed"_s;
    case TalkLineOutcome::phantom: return u"phantom"_s;
    case TalkLineOutcome::unresolved: return u"unresolved"_s;
    }
    return {};
}

std::optional<TalkLineOutcome> talkLineOutcomeFromRawValue(QStringView text)
{
    for (TalkLineOutcome outcome : {TalkLineOutcome::followed, TalkLineOutcome::phantom, TalkLineOutcome::unresolved}) {
        if (text == rawValue(outcome))
            return outcome;
    }
    return std::nullopt;
}

namespace {

// ---- Writing ---------------------------------------------------------------------------------------

// One JSON object: members collected in any order, written with their keys sorted. A required
// number that is not finite spoils the object.
class ObjectWriter {
public:
    void text(const char *key, const QString &value)
    {
        QByteArray bytes;
        JsonText::appendString(bytes, value, false);
        m_members[key] = bytes;
    }
    void text(const char *key, const std::optional<QString> &value)
    {
        if (value)
            text(key, *value);
    }
    void uuid(const char *key, const QUuid &value) { text(key, uuidText(value)); }
    void boolean(const char *key, bool value) { m_members[key] = value ? "true" : "false"; }
    void integer(const char *key, std::int64_t value) { m_members[key] = QByteArray::number(qlonglong(value)); }
    void integer(const char *key, const std::optional<std::int64_t> &value)
    {
        if (value)
            integer(key, *value);
    }
    void number(const char *key, double value)
    {
        QByteArray bytes;
        if (!JsonText::appendNumber(bytes, value))
            m_ok = false;
        m_members[key] = bytes;
    }
    // Left out when absent or not finite.
    void number(const char *key, const std::optional<double> &value)
    {
        if (value && std::isfinite(*value))
            number(key, *value);
    }
    void raw(const char *key, const std::optional<QByteArray> &value)
    {
        if (!value)
            m_ok = false;
        else
            m_members[key] = *value;
    }

    std::optional<QByteArray> finished() const
    {
        if (!m_ok)
            return std::nullopt;
        QByteArray out = "{";
        bool first = true;
        for (const auto &[key, value] : m_members) {
            if (!first)
                out += ',';
            first = false;
            out += '"';
            out += key.c_str();
            out += "\":";
            out += value;
        }
        out += '}';
        return out;
    }

private:
    std::map<std::string, QByteArray> m_members;
    bool m_ok = true;
};

template <class T, class Encode>
std::optional<QByteArray> array(const QList<T> &items, Encode encode)
{
    QByteArray out = "[";
    for (qsizetype i = 0; i < items.size(); ++i) {
        const std::optional<QByteArray> item = encode(items[i]);
        if (!item)
            return std::nullopt;
        if (i > 0)
            out += ',';
        out += *item;
    }
    out += ']';
    return out;
}

std::optional<QByteArray> encode(const Participant &p)
{
    ObjectWriter w;
    w.number("activeSeconds", p.activeSeconds);
    w.boolean("local", p.local);
    w.text("name", p.name);
    return w.finished();
}

std::optional<QByteArray> encode(const NameSeconds &n)
{
    ObjectWriter w;
    w.text("name", n.name);
    w.number("seconds", n.seconds);
    return w.finished();
}

std::optional<QByteArray> encode(const HintSnap &h)
{
    ObjectWriter w;
    w.text("kind", h.kind);
    w.number("seconds", h.seconds);
    w.number("share", h.share);
    w.text("suggested", h.suggested);
    return w.finished();
}

std::optional<QByteArray> encode(const VoiceDecision &d)
{
    ObjectWriter w;
    w.text("candidate", d.candidate);
    w.number("distance", d.distance);
    w.integer("gallery", d.gallery);
    w.integer("judge", d.judge);
    w.boolean("learned", d.learned);
    w.number("ownSpread", d.ownSpread);
    w.integer("prints", d.prints);
    w.text("runnerUp", d.runnerUp);
    w.number("runnerUpDistance", d.runnerUpDistance);
    w.number("score", d.score);
    w.number("tau", d.tau);
    w.text("verdict", d.verdict);
    return w.finished();
}

std::optional<QByteArray> encode(const std::array<double, 2> &span)
{
    QByteArray out = "[";
    if (!JsonText::appendNumber(out, span[0]))
        return std::nullopt;
    out += ',';
    if (!JsonText::appendNumber(out, span[1]))
        return std::nullopt;
    out += ']';
    return out;
}

std::optional<QByteArray> encode(const VoiceSnap &v)
{
    ObjectWriter w;
    if (v.hint)
        w.raw("hint", encode(*v.hint));
    w.boolean("isNamed", v.isNamed);
    w.text("name", v.name);
    w.raw("spans", array(v.spans, [](const auto &s) { return encode(s); }));
    w.uuid("speaker", v.speaker);
    w.number("speech", v.speech);
    w.raw("talkNames", array(v.talkNames, [](const auto &n) { return encode(n); }));
    w.number("talkSolo", v.talkSolo);
    w.raw("voice", array(v.voice, [](const auto &d) { return encode(d); }));
    return w.finished();
}

std::optional<QByteArray> encode(const RelabelSnap &r)
{
    ObjectWriter w;
    w.number("end", r.end);
    w.uuid("from", r.from);
    w.text("fromName", r.fromName);
    w.boolean("fromNamed", r.fromNamed);
    w.number("share", r.share);
    w.number("start", r.start);
    w.uuid("to", r.to);
    return w.finished();
}

std::optional<QByteArray> encode(const Snapshot &s)
{
    ObjectWriter w;
    w.raw("participants", array(s.participants, [](const auto &p) { return encode(p); }));
    if (s.relabels && !s.relabels->isEmpty())
        w.raw("relabels", array(*s.relabels, [](const auto &r) { return encode(r); }));
    w.boolean("reprocess", s.reprocess);
    w.text("service", s.service);
    w.text("variant", s.variant);
    w.raw("voices", array(s.voices, [](const auto &v) { return encode(v); }));
    return w.finished();
}

std::optional<QByteArray> encode(const Click &c)
{
    ObjectWriter w;
    w.text("action", c.action);
    w.text("kind", c.kind);
    w.text("result", c.result);
    if (c.speaker)
        w.uuid("speaker", *c.speaker);
    w.text("suggested", c.suggested);
    w.text("voiceName", c.voiceName);
    return w.finished();
}

std::optional<QByteArray> encode(const RedistributedLine &l)
{
    ObjectWriter w;
    w.number("end", l.end);
    w.text("final", l.final);
    w.text("proposed", l.proposed);
    w.number("start", l.start);
    w.text("talkName", l.talkName);
    if (l.talkOutcome)
        w.text("talkOutcome", rawValue(*l.talkOutcome));
    w.number("talkShare", l.talkShare);
    w.text("voice", l.voice);
    return w.finished();
}

std::optional<QByteArray> encode(const Redistribution &r)
{
    ObjectWriter w;
    w.raw("lines", array(r.lines, [](const auto &l) { return encode(l); }));
    w.text("phantom", r.phantom);
    return w.finished();
}

QString dateText(Date date)
{
    const double seconds = date.secondsSince1970();
    if (!std::isfinite(seconds))
        return {};
    const QDateTime time = QDateTime::fromSecsSinceEpoch(qint64(std::floor(seconds)), Qt::UTC);
    return time.toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'"_s);
}

// ---- Reading -----------------------------------------------------------------------------------------

// Strict field readers: a missing or null key is absent; a present value of the wrong type fails.
struct Reader {
    const QJsonObject &object;
    bool ok = true;

    QJsonValue value(const char *key) const { return object.value(QLatin1StringView(key)); }
    static bool absent(const QJsonValue &v) { return v.isUndefined() || v.isNull(); }

    QString text(const char *key)
    {
        const QJsonValue v = value(key);
        if (!v.isString()) {
            ok = false;
            return {};
        }
        return v.toString();
    }
    std::optional<QString> optionalText(const char *key)
    {
        const QJsonValue v = value(key);
        if (absent(v))
            return std::nullopt;
        return text(key);
    }
    bool boolean(const char *key)
    {
        const QJsonValue v = value(key);
        if (!v.isBool()) {
            ok = false;
            return false;
        }
        return v.toBool();
    }
    double number(const char *key)
    {
        const QJsonValue v = value(key);
        if (!v.isDouble()) {
            ok = false;
            return 0;
        }
        return v.toDouble();
    }
    std::optional<double> optionalNumber(const char *key)
    {
        if (absent(value(key)))
            return std::nullopt;
        return number(key);
    }
    std::int64_t integer(const char *key)
    {
        const QJsonValue v = value(key);
        const double d = v.toDouble();
        if (!v.isDouble() || d != std::trunc(d) || std::fabs(d) > 9.007199254740992e15) {
            ok = false;
            return 0;
        }
        return std::int64_t(d);
    }
    std::optional<std::int64_t> optionalInteger(const char *key)
    {
        if (absent(value(key)))
            return std::nullopt;
        return integer(key);
    }
    QUuid uuid(const char *key)
    {
        const QString t = text(key);
        const std::optional<QUuid> id = t.size() == 36 ? uuidFromText(t) : std::nullopt;
        if (!id) {
            ok = false;
            return {};
        }
        return *id;
    }
    std::optional<QUuid> optionalUuid(const char *key)
    {
        if (absent(value(key)))
            return std::nullopt;
        return uuid(key);
    }
    QJsonArray arrayValue(const char *key)
    {
        const QJsonValue v = value(key);
        if (!v.isArray()) {
            ok = false;
            return {};
        }
        return v.toArray();
    }
    QJsonObject objectValue(const char *key)
    {
        const QJsonValue v = value(key);
        if (!v.isObject()) {
            ok = false;
            return {};
        }
        return v.toObject();
    }
    template <class T, class Decode>
    QList<T> list(const char *key, Decode decode)
    {
        QList<T> items;
        for (const QJsonValue &entry : arrayValue(key)) {
            if (!entry.isObject()) {
                ok = false;
                return {};
            }
            const std::optional<T> item = decode(entry.toObject());
            if (!item) {
                ok = false;
                return {};
            }
            items.append(*item);
        }
        return items;
    }
};

template <class T>
std::optional<T> checked(const Reader &r, T value)
{
    return r.ok ? std::optional<T>(std::move(value)) : std::nullopt;
}

std::optional<Participant> decodeParticipant(const QJsonObject &o)
{
    Reader r{o};
    Participant p{r.optionalText("name"), r.boolean("local"), r.number("activeSeconds")};
    return checked(r, p);
}

std::optional<NameSeconds> decodeNameSeconds(const QJsonObject &o)
{
    Reader r{o};
    NameSeconds n{r.text("name"), r.number("seconds")};
    return checked(r, n);
}

std::optional<HintSnap> decodeHint(const QJsonObject &o)
{
    Reader r{o};
    HintSnap h{r.text("kind"), r.text("suggested"), r.number("share"), r.number("seconds")};
    return checked(r, h);
}

std::optional<VoiceDecision> decodeDecision(const QJsonObject &o)
{
    Reader r{o};
    VoiceDecision d;
    d.verdict = r.text("verdict");
    d.candidate = r.optionalText("candidate");
    d.distance = r.optionalNumber("distance");
    d.runnerUp = r.optionalText("runnerUp");
    d.runnerUpDistance = r.optionalNumber("runnerUpDistance");
    d.learned = r.boolean("learned");
    d.score = r.optionalNumber("score");
    d.tau = r.optionalNumber("tau");
    d.gallery = r.optionalInteger("gallery");
    d.ownSpread = r.optionalNumber("ownSpread");
    d.prints = r.optionalInteger("prints");
    d.judge = r.optionalInteger("judge");
    return checked(r, d);
}

std::optional<VoiceSnap> decodeVoice(const QJsonObject &o)
{
    Reader r{o};
    VoiceSnap v;
    v.speaker = r.uuid("speaker");
    v.name = r.text("name");
    v.isNamed = r.boolean("isNamed");
    v.speech = r.number("speech");
    for (const QJsonValue &entry : r.arrayValue("spans")) {
        const QJsonArray pair = entry.toArray();
        if (!entry.isArray() || pair.size() != 2 || !pair[0].isDouble() || !pair[1].isDouble())
            return std::nullopt;
        v.spans.append({pair[0].toDouble(), pair[1].toDouble()});
    }
    v.voice = r.list<VoiceDecision>("voice", decodeDecision);
    v.talkSolo = r.number("talkSolo");
    v.talkNames = r.list<NameSeconds>("talkNames", decodeNameSeconds);
    if (!Reader::absent(r.value("hint"))) {
        const std::optional<HintSnap> hint = decodeHint(r.objectValue("hint"));
        if (!hint)
            return std::nullopt;
        v.hint = hint;
    }
    return checked(r, v);
}

std::optional<RelabelSnap> decodeRelabel(const QJsonObject &o)
{
    Reader r{o};
    RelabelSnap l{r.number("start"), r.number("end"), r.uuid("from"), r.text("fromName"),
                  r.boolean("fromNamed"), r.uuid("to"), r.number("share")};
    return checked(r, l);
}

std::optional<Snapshot> decodeSnapshot(const QJsonObject &o)
{
    Reader r{o};
    Snapshot s;
    s.service = r.text("service");
    s.variant = r.optionalText("variant");
    s.reprocess = r.boolean("reprocess");
    s.participants = r.list<Participant>("participants", decodeParticipant);
    s.voices = r.list<VoiceSnap>("voices", decodeVoice);
    if (!Reader::absent(r.value("relabels")))
        s.relabels = r.list<RelabelSnap>("relabels", decodeRelabel);
    return checked(r, s);
}

std::optional<Click> decodeClick(const QJsonObject &o)
{
    Reader r{o};
    Click c{r.text("action"), r.optionalUuid("speaker"), r.optionalText("voiceName"), r.optionalText("suggested"),
            r.optionalText("kind"), r.optionalText("result")};
    return checked(r, c);
}

std::optional<RedistributedLine> decodeRedistributedLine(const QJsonObject &o)
{
    Reader r{o};
    RedistributedLine l;
    l.start = r.number("start");
    l.end = r.number("end");
    l.talkName = r.optionalText("talkName");
    l.talkShare = r.optionalNumber("talkShare");
    if (const std::optional<QString> outcome = r.optionalText("talkOutcome")) {
        l.talkOutcome = talkLineOutcomeFromRawValue(*outcome);
        if (!l.talkOutcome)
            return std::nullopt;
    }
    l.voice = r.optionalText("voice");
    l.proposed = r.text("proposed");
    l.final = r.text("final");
    return checked(r, l);
}

std::optional<Redistribution> decodeRedistribution(const QJsonObject &o)
{
    Reader r{o};
    Redistribution d;
    d.phantom = r.text("phantom");
    d.lines = r.list<RedistributedLine>("lines", decodeRedistributedLine);
    return checked(r, d);
}

// Internet date-time in whole seconds, "Z" or a numeric offset.
std::optional<Date> parseDate(const QString &text)
{
    static const QRegularExpression form(u"^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"_s);
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return Date::fromSecondsSince1970(double(time.toSecsSinceEpoch()));
}

template <class T, class Decode>
bool optionalPayload(Reader &r, const char *key, std::optional<T> &out, Decode decode)
{
    if (Reader::absent(r.value(key)))
        return true;
    const QJsonObject object = r.objectValue(key);
    if (!r.ok)
        return false;
    out = decode(object);
    return out.has_value();
}

} // namespace

std::optional<QByteArray> encodeLine(const Line &line)
{
    const QString at = dateText(line.at);
    if (at.isEmpty())
        return std::nullopt;
    ObjectWriter w;
    w.text("at", at);
    if (line.click)
        w.raw("click", encode(*line.click));
    w.uuid("meeting", line.meeting);
    if (line.redistribution)
        w.raw("redistribution", encode(*line.redistribution));
    if (line.snapshot)
        w.raw("snapshot", encode(*line.snapshot));
    w.text("type", line.type);
    w.integer("v", line.v);
    std::optional<QByteArray> bytes = w.finished();
    if (bytes)
        bytes->append('\n');
    return bytes;
}

std::optional<Line> decodeLine(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    Reader r{object};
    Line line;
    line.v = r.integer("v");
    line.type = r.text("type");
    const std::optional<Date> at = parseDate(r.text("at"));
    line.meeting = r.uuid("meeting");
    if (!r.ok || !at)
        return std::nullopt;
    line.at = *at;
    if (!optionalPayload(r, "snapshot", line.snapshot, decodeSnapshot)
        || !optionalPayload(r, "click", line.click, decodeClick)
        || !optionalPayload(r, "redistribution", line.redistribution, decodeRedistribution))
        return std::nullopt;
    return line;
}

QList<QByteArray> meetingMarkers(const QSet<QUuid> &meetingIDs)
{
    QList<QByteArray> markers;
    for (const QUuid &id : meetingIDs)
        markers.append("\"meeting\":\"" + uuidText(id).toLatin1() + '"');
    return markers;
}

// ---- Decisions ---------------------------------------------------------------------------------------------

VoiceDecision VoiceDecision::matched(const QString &candidate, float distance, bool learned)
{
    VoiceDecision d;
    d.verdict = u"matched"_s;
    d.candidate = candidate;
    d.distance = double(distance);
    d.learned = learned;
    return d;
}

VoiceDecision VoiceDecision::fromRejection(const std::optional<MatchRejection> &rejection, const QStringList &galleryNames)
{
    VoiceDecision d;
    if (!rejection) {
        d.verdict = u"noEmbedding"_s;
        return d;
    }
    const auto nameAt = [&](int index) -> std::optional<QString> {
        if (index < 0 || index >= galleryNames.size())
            return std::nullopt;
        return galleryNames[index];
    };
    const auto nearest = [&](int winner, float distance) {
        d.candidate = nameAt(winner);
        d.distance = double(distance);
    };
    std::visit(
        [&](const auto &c) {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, MatchRejection::NoCandidates>) {
                d.verdict = u"noCandidates"_s;
            } else if constexpr (std::is_same_v<Case, MatchRejection::TooFar>) {
                d.verdict = u"tooFar"_s;
                nearest(c.winner, c.distance);
            } else if constexpr (std::is_same_v<Case, MatchRejection::Ambiguous>) {
                d.verdict = u"ambiguous"_s;
                nearest(c.winner, c.distance);
                d.runnerUp = nameAt(c.runnerUp);
                d.runnerUpDistance = double(c.runnerUpDistance);
            } else if constexpr (std::is_same_v<Case, MatchRejection::StrangerVeto>) {
                d.verdict = u"strangerVeto"_s;
                nearest(c.winner, c.distance);
            } else if constexpr (std::is_same_v<Case, MatchRejection::JudgeDeclined>) {
                d.verdict = u"judgeDeclined"_s;
                nearest(c.winner, c.distance);
                if (c.detail && std::isfinite(c.score) && std::isfinite(c.tau)) {
                    d.score = c.score;
                    d.tau = c.tau;
                    d.gallery = c.detail->gallery;
                    d.ownSpread = c.detail->ownSpread;
                    d.prints = c.detail->prints;
                    d.judge = c.detail->judge;
                    if (c.detail->runnerUp >= 0) {
                        d.runnerUpDistance = double(c.detail->runnerUpDistance);
                        d.runnerUp = nameAt(c.detail->runnerUp);
                    }
                }
            } else {
                d.verdict = u"judgeTooFar"_s;
                nearest(c.winner, c.distance);
            }
        },
        rejection->value);
    return d;
}

VoiceDecision VoiceDecision::talkConfirmed(const QString &talkName, const std::optional<MatchRejection> &rejection,
                                           const QStringList &galleryNames)
{
    VoiceDecision d = fromRejection(rejection, galleryNames);
    d.verdict = u"talkConfirmed"_s;
    d.candidate = talkName;
    return d;
}

void DecisionCollector::record(const VoiceDecision &decision, const QUuid &speakerID)
{
    bySpeaker[speakerID].append(decision);
}

} // namespace sayloom::TalkHintJournal
