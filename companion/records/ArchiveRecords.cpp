#include "records/ArchiveRecords.h"

#include "records/JSONFields.h"
#include "records/StoredForm.h"

#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

QList<Person> readPeople(const QJsonObject &object, const QString &key)
{
    QList<Person> people;
    for (const QJsonObject &element : JSONFields::objects(object, key))
        people.append(Person::fromJSON(element));
    return people;
}

QList<MeetingBrief> readBriefs(const QJsonObject &object, const QString &key)
{
    QList<MeetingBrief> briefs;
    for (const QJsonObject &element : JSONFields::objects(object, key))
        briefs.append(MeetingBrief::fromJSON(element));
    return briefs;
}

// The grapheme clusters of a text, in order.
QList<QString> graphemes(const QString &text)
{
    QList<QString> clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        clusters.append(text.mid(start, finder.position() - start));
        start = finder.position();
    }
    return clusters;
}

bool isNumeric(const QString &cluster)
{
    const QList<uint> codePoints = cluster.toUcs4();
    return !codePoints.isEmpty() && QChar::isNumber(char32_t(codePoints.first()));
}

// A JSON number or truth value as a number; nothing for other types.
std::optional<double> numberOrTruth(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    if (value.isDouble())
        return value.toDouble();
    return std::nullopt;
}

} // namespace

// Person

QString Person::initials() const
{
    if (isLocalUser)
        return u"Я"_s;
    if (isNamed) {
        QString result;
        int taken = 0;
        for (const QString &piece : name.split(QRegularExpression(u"[ -]"_s), Qt::SkipEmptyParts)) {
            if (taken == 2)
                break;
            const QList<QString> clusters = graphemes(piece);
            if (!clusters.isEmpty())
                result += clusters.first().toUpper();
            ++taken;
        }
        return result;
    }
    QString digits;
    int found = 0;
    for (const QString &cluster : graphemes(name)) {
        if (!isNumeric(cluster))
            continue;
        digits += cluster;
        if (++found == 2)
            break;
    }
    return found > 0 ? digits : u"?"_s;
}

Person Person::fromJSON(const QJsonObject &object)
{
    Person person;
    person.id = JSONFields::string(object, u"id"_s).value_or(QString());
    person.name = JSONFields::string(object, u"name"_s).value_or(QString());
    person.displayName = JSONFields::string(object, u"displayName"_s).value_or(person.name);
    person.isLocalUser = JSONFields::boolean(object, u"isLocalUser"_s).value_or(false);
    person.isNamed = JSONFields::boolean(object, u"isNamed"_s).value_or(false);
    person.colorIndex = JSONFields::integer(object, u"colorIndex"_s).value_or(0);
    person.role = JSONFields::string(object, u"role"_s).value_or(QString());
    person.company = JSONFields::string(object, u"company"_s).value_or(QString());
    person.meetingCount = JSONFields::integer(object, u"meetingCount"_s).value_or(0);
    person.lastMeetingAt = JSONFields::number(object, u"lastMeetingAt"_s);
    person.recognizable = JSONFields::boolean(object, u"recognizable"_s).value_or(false);
    return person;
}

QJsonObject Person::toJson() const
{
    QJsonObject object{{u"id"_s, id},
                       {u"name"_s, name},
                       {u"displayName"_s, displayName},
                       {u"isLocalUser"_s, isLocalUser},
                       {u"isNamed"_s, isNamed},
                       {u"colorIndex"_s, colorIndex},
                       {u"role"_s, role},
                       {u"company"_s, company},
                       {u"meetingCount"_s, meetingCount},
                       {u"recognizable"_s, recognizable}};
    StoredForm::insertOptional(object, u"lastMeetingAt"_s, lastMeetingAt);
    return object;
}

std::optional<Person> Person::fromStoredJson(const QJsonObject &object)
{
    StoredReader r(object);
    Person person;
    person.id = r.string(u"id"_s);
    person.name = r.string(u"name"_s);
    person.displayName = r.string(u"displayName"_s);
    person.isLocalUser = r.boolean(u"isLocalUser"_s);
    person.isNamed = r.boolean(u"isNamed"_s);
    person.colorIndex = r.integer(u"colorIndex"_s);
    person.role = r.string(u"role"_s);
    person.company = r.string(u"company"_s);
    person.meetingCount = r.integer(u"meetingCount"_s);
    person.lastMeetingAt = r.optionalNumber(u"lastMeetingAt"_s);
    person.recognizable = r.boolean(u"recognizable"_s);
    if (!r.ok())
        return std::nullopt;
    return person;
}

// MeetingBrief

MeetingBrief MeetingBrief::fromJSON(const QJsonObject &object)
{
    MeetingBrief brief;
    brief.id = JSONFields::string(object, u"id"_s).value_or(QString());
    brief.title = JSONFields::string(object, u"title"_s).value_or(QString());
    brief.startedAt = JSONFields::number(object, u"startedAt"_s).value_or(0);
    brief.duration = JSONFields::number(object, u"duration"_s).value_or(0);
    brief.state = JSONFields::string(object, u"state"_s).value_or(u"done"_s);
    brief.busy = JSONFields::boolean(object, u"busy"_s).value_or(false);
    brief.participants = readPeople(object, u"participants"_s);
    brief.participantCount = JSONFields::integer(object, u"participantCount"_s).value_or(0);
    brief.ownerUnresolved = JSONFields::boolean(object, u"ownerUnresolved"_s).value_or(false);
    brief.source = JSONFields::string(object, u"source"_s);
    brief.gist = JSONFields::string(object, u"gist"_s);
    brief.unnamedCount = JSONFields::integer(object, u"unnamedCount"_s).value_or(0);
    return brief;
}

QJsonObject MeetingBrief::toJson() const
{
    QJsonObject object{{u"id"_s, id},
                       {u"title"_s, title},
                       {u"startedAt"_s, startedAt},
                       {u"duration"_s, duration},
                       {u"state"_s, state},
                       {u"busy"_s, busy},
                       {u"participants"_s, StoredForm::array(participants)},
                       {u"participantCount"_s, participantCount},
                       {u"ownerUnresolved"_s, ownerUnresolved},
                       {u"unnamedCount"_s, unnamedCount}};
    StoredForm::insertOptional(object, u"source"_s, source);
    StoredForm::insertOptional(object, u"gist"_s, gist);
    return object;
}

std::optional<MeetingBrief> MeetingBrief::fromStoredJson(const QJsonObject &object)
{
    StoredReader r(object);
    MeetingBrief brief;
    brief.id = r.string(u"id"_s);
    brief.title = r.string(u"title"_s);
    brief.startedAt = r.number(u"startedAt"_s);
    brief.duration = r.number(u"duration"_s);
    brief.state = r.string(u"state"_s);
    brief.busy = r.boolean(u"busy"_s);
    brief.participants = r.records<Person>(u"participants"_s);
    brief.participantCount = r.integer(u"participantCount"_s);
    brief.ownerUnresolved = r.boolean(u"ownerUnresolved"_s);
    brief.source = r.optionalString(u"source"_s);
    brief.gist = r.optionalString(u"gist"_s);
    brief.unnamedCount = r.integer(u"unnamedCount"_s);
    if (!r.ok())
        return std::nullopt;
    return brief;
}

// Turn

Turn Turn::fromJSON(const QJsonObject &object)
{
    Turn turn;
    turn.id = JSONFields::string(object, u"id"_s).value_or(QString());
    turn.speakerID = JSONFields::string(object, u"speakerID"_s);
    turn.start = JSONFields::number(object, u"start"_s).value_or(0);
    turn.end = JSONFields::number(object, u"end"_s).value_or(0);
    turn.text = JSONFields::string(object, u"text"_s).value_or(QString());
    return turn;
}

QJsonObject Turn::toJson() const
{
    QJsonObject object{{u"id"_s, id}, {u"start"_s, start}, {u"end"_s, end}, {u"text"_s, text}};
    StoredForm::insertOptional(object, u"speakerID"_s, speakerID);
    return object;
}

std::optional<Turn> Turn::fromStoredJson(const QJsonObject &object)
{
    StoredReader r(object);
    Turn turn;
    turn.id = r.string(u"id"_s);
    turn.speakerID = r.optionalString(u"speakerID"_s);
    turn.start = r.number(u"start"_s);
    turn.end = r.number(u"end"_s);
    turn.text = r.string(u"text"_s);
    if (!r.ok())
        return std::nullopt;
    return turn;
}

// MeetingDetail

std::optional<Person> MeetingDetail::participant(const std::optional<QString> &speakerID) const
{
    if (!speakerID)
        return std::nullopt;
    for (const Person &person : brief.participants)
        if (person.id == *speakerID)
            return person;
    return std::nullopt;
}

MeetingDetail MeetingDetail::fromJSON(const QJsonObject &object)
{
    MeetingDetail detail;
    detail.brief = MeetingBrief::fromJSON(object);
    detail.summary = JSONFields::string(object, u"summary"_s).value_or(QString());
    for (const QJsonObject &element : JSONFields::objects(object, u"utterances"_s))
        detail.turns.append(Turn::fromJSON(element));
    detail.revision = JSONFields::string(object, u"revision"_s).value_or(QString());
    return detail;
}

QJsonObject MeetingDetail::toJson() const
{
    return QJsonObject{{u"brief"_s, brief.toJson()},
                       {u"summary"_s, summary},
                       {u"turns"_s, StoredForm::array(turns)},
                       {u"revision"_s, revision}};
}

std::optional<MeetingDetail> MeetingDetail::fromStoredJson(const QJsonObject &object)
{
    StoredReader r(object);
    MeetingDetail detail;
    detail.brief = r.record<MeetingBrief>(u"brief"_s);
    detail.summary = r.string(u"summary"_s);
    detail.turns = r.records<Turn>(u"turns"_s);
    detail.revision = r.string(u"revision"_s);
    if (!r.ok())
        return std::nullopt;
    return detail;
}

// SearchHit

SearchHit SearchHit::fromJSON(const QJsonObject &object)
{
    SearchHit hit;
    hit.meetingID = JSONFields::string(object, u"meetingID"_s).value_or(QString());
    hit.title = JSONFields::string(object, u"title"_s).value_or(QString());
    hit.startedAt = JSONFields::number(object, u"startedAt"_s).value_or(0);
    hit.snippet = JSONFields::string(object, u"snippet"_s).value_or(QString());
    hit.kind = JSONFields::string(object, u"kind"_s).value_or(u"transcript"_s);
    hit.speaker = JSONFields::string(object, u"speaker"_s);
    hit.start = JSONFields::number(object, u"start"_s);
    hit.phonetic = JSONFields::boolean(object, u"phonetic"_s).value_or(false);
    return hit;
}

QJsonObject SearchHit::toJson() const
{
    QJsonObject object{{u"meetingID"_s, meetingID}, {u"title"_s, title},     {u"startedAt"_s, startedAt},
                       {u"snippet"_s, snippet},     {u"kind"_s, kind},       {u"phonetic"_s, phonetic}};
    StoredForm::insertOptional(object, u"speaker"_s, speaker);
    StoredForm::insertOptional(object, u"start"_s, start);
    return object;
}

std::optional<SearchHit> SearchHit::fromStoredJson(const QJsonObject &object)
{
    StoredReader r(object);
    SearchHit hit;
    hit.meetingID = r.string(u"meetingID"_s);
    hit.title = r.string(u"title"_s);
    hit.startedAt = r.number(u"startedAt"_s);
    hit.snippet = r.string(u"snippet"_s);
    hit.kind = r.string(u"kind"_s);
    hit.speaker = r.optionalString(u"speaker"_s);
    hit.start = r.optionalNumber(u"start"_s);
    hit.phonetic = r.boolean(u"phonetic"_s);
    if (!r.ok())
        return std::nullopt;
    return hit;
}

// PersonDetail

PersonDetail PersonDetail::fromJSON(const QJsonObject &object)
{
    PersonDetail detail;
    detail.person = Person::fromJSON(object);
    detail.department = JSONFields::string(object, u"department"_s).value_or(QString());
    detail.meetings = readBriefs(object, u"meetings"_s);
    return detail;
}

QJsonObject PersonDetail::toJson() const
{
    return QJsonObject{{u"person"_s, person.toJson()},
                       {u"department"_s, department},
                       {u"meetings"_s, StoredForm::array(meetings)}};
}

std::optional<PersonDetail> PersonDetail::fromStoredJson(const QJsonObject &object)
{
    StoredReader r(object);
    PersonDetail detail;
    detail.person = r.record<Person>(u"person"_s);
    detail.department = r.string(u"department"_s);
    detail.meetings = r.records<MeetingBrief>(u"meetings"_s);
    if (!r.ok())
        return std::nullopt;
    return detail;
}

// SpeechLayout

SpeechLayout SpeechLayout::build(const QList<Turn> &turns, const QList<Person> &participants)
{
    QList<QString> keys;
    QHash<QString, double> totals;
    for (const Turn &turn : turns) {
        if (!std::isfinite(turn.start) || !std::isfinite(turn.end) || !(turn.start < turn.end))
            continue;
        const QString key = turn.speakerID.value_or(u"?"_s);
        if (!totals.contains(key))
            keys.append(key);
        totals[key] += turn.end - turn.start;
    }
    std::stable_sort(keys.begin(), keys.end(), [&totals](const QString &a, const QString &b) {
        const double ta = totals.value(a);
        const double tb = totals.value(b);
        if (ta != tb)
            return ta > tb;
        return a.normalized(QString::NormalizationForm_C).toUcs4()
             < b.normalized(QString::NormalizationForm_C).toUcs4();
    });
    double sum = 0;
    for (const QString &key : keys)
        sum += totals.value(key);

    SpeechLayout layout;
    layout.speakers = keys;
    for (const QString &key : keys)
        layout.shares.append(sum > 0 ? totals.value(key) / sum : 0);
    if (participants.isEmpty())
        return layout;
    QHash<QString, const Person *> byID;
    for (const Person &person : participants)
        if (!byID.contains(person.id))
            byID.insert(person.id, &person);
    for (const QString &key : keys) {
        const Person *person = byID.value(key);
        layout.named.append(person && (person->isNamed || person->isLocalUser));
        layout.colors.append(person ? person->colorIndex : 0);
    }
    return layout;
}

SpeechLayout SpeechLayout::fromJSON(const QJsonObject &object)
{
    SpeechLayout layout;
    layout.speakers = JSONFields::strings(object, u"speakers"_s);
    const auto numbers = [&object](const QString &key) {
        QList<QJsonValue> values;
        const QJsonValue array = object.value(key);
        if (array.isArray())
            for (const QJsonValue &element : array.toArray())
                if (element.isDouble() || element.isBool())
                    values.append(element);
        return values;
    };
    for (const QJsonValue &value : numbers(u"shares"_s))
        layout.shares.append(*numberOrTruth(value));
    for (const QJsonValue &value : numbers(u"named"_s))
        layout.named.append(*numberOrTruth(value) != 0);
    for (const QJsonValue &value : numbers(u"colors"_s)) {
        // Out of the 64-bit range a colour is no colour: the element is dropped.
        const std::optional<qint64> color =
            value.isBool() ? std::optional<qint64>(value.toBool() ? 1 : 0) : JSONFields::integerValue(value);
        if (color)
            layout.colors.append(*color);
    }
    return layout;
}

QJsonObject SpeechLayout::toJson() const
{
    QJsonArray shareArray;
    for (double share : shares)
        shareArray.append(share);
    QJsonArray namedArray;
    for (bool flag : named)
        namedArray.append(flag);
    QJsonArray colorArray;
    for (qint64 color : colors)
        colorArray.append(color);
    return QJsonObject{{u"speakers"_s, StoredForm::stringArray(speakers)},
                       {u"shares"_s, shareArray},
                       {u"named"_s, namedArray},
                       {u"colors"_s, colorArray}};
}

std::optional<SpeechLayout> SpeechLayout::fromStoredJson(const QJsonObject &object)
{
    StoredReader r(object);
    SpeechLayout layout;
    layout.speakers = r.strings(u"speakers"_s);
    const auto array = [&object](const QString &key) -> std::optional<QJsonArray> {
        const QJsonValue value = object.value(key);
        if (!value.isArray())
            return std::nullopt;
        return value.toArray();
    };
    const std::optional<QJsonArray> shareArray = array(u"shares"_s);
    const std::optional<QJsonArray> namedArray = array(u"named"_s);
    const std::optional<QJsonArray> colorArray = array(u"colors"_s);
    if (!r.ok() || !shareArray || !namedArray || !colorArray)
        return std::nullopt;
    for (const QJsonValue &value : *shareArray) {
        if (!value.isDouble())
            return std::nullopt;
        layout.shares.append(value.toDouble());
    }
    for (const QJsonValue &value : *namedArray) {
        if (!value.isBool())
            return std::nullopt;
        layout.named.append(value.toBool());
    }
    for (const QJsonValue &value : *colorArray) {
        const std::optional<qint64> color = JSONFields::integerValue(value);
        if (!color || double(*color) != value.toDouble())
            return std::nullopt;
        layout.colors.append(*color);
    }
    return layout;
}

// LiveRecording

LiveRecording LiveRecording::fromJSON(const QJsonObject &object)
{
    LiveRecording recording;
    recording.startedAt = JSONFields::number(object, u"startedAt"_s).value_or(0);
    recording.app = JSONFields::string(object, u"app"_s).value_or(QString());
    return recording;
}

QJsonObject LiveRecording::toJson() const
{
    return QJsonObject{{u"startedAt"_s, startedAt}, {u"app"_s, app}};
}

std::optional<LiveRecording> LiveRecording::fromStoredJson(const QJsonObject &object)
{
    StoredReader r(object);
    LiveRecording recording;
    recording.startedAt = r.number(u"startedAt"_s);
    recording.app = r.string(u"app"_s);
    if (!r.ok())
        return std::nullopt;
    return recording;
}

// MeetingPage

MeetingPage MeetingPage::fromJSON(const QJsonObject &object)
{
    MeetingPage page;
    page.meetings = readBriefs(object, u"meetings"_s);
    page.hasMore = JSONFields::boolean(object, u"hasMore"_s).value_or(false);
    if (const std::optional<QJsonObject> live = JSONFields::object(object, u"liveRecording"_s))
        page.liveRecording = LiveRecording::fromJSON(*live);
    return page;
}

} // namespace sayloom
