#include "session/SessionOperations.h"

#include "records/JSONFields.h"
#include "session/ReplyReading.h"

#include <QJsonArray>
#include <QJsonValue>

namespace sayloom {

namespace {

QJsonValue orNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

} // namespace

QCoro::Task<Hello> CompanionSession::hello()
{
    return readOk<Hello>(call(QStringLiteral("hello"), {}), &Hello::fromJSON);
}

QCoro::Task<RelayAccess> CompanionSession::relayAccess()
{
    return readOk<RelayAccess>(call(QStringLiteral("relay.access"), {}), &RelayAccess::fromJSON);
}

QCoro::Task<UploadState> CompanionSession::beginUpload(QString uploadID, qint64 size, QString sha256, double startedAt,
                                                       double duration, QString model, bool retry, bool allowSilent)
{
    QJsonObject args{{QStringLiteral("uploadID"), uploadID},   {QStringLiteral("size"), size},
                           {QStringLiteral("sha256"), sha256},       {QStringLiteral("startedAt"), startedAt},
                           {QStringLiteral("duration"), duration},   {QStringLiteral("model"), model},
                           {QStringLiteral("retry"), retry},         {QStringLiteral("allowSilent"), allowSilent}};
    return readOk<UploadState>(call(QStringLiteral("upload.begin"), args), &UploadState::fromJSON);
}

QCoro::Task<UploadState> CompanionSession::uploadStatus(QString uploadID)
{
    return readOk<UploadState>(call(QStringLiteral("upload.status"), QJsonObject{{QStringLiteral("uploadID"), uploadID}}), &UploadState::fromJSON);
}

namespace SessionOperations {

SearchResult searchResult(const QJsonObject &ok)
{
    SearchResult result;
    for (const QJsonObject &hit : JSONFields::objects(ok, QStringLiteral("hits")))
        result.hits.append(SearchHit::fromJSON(hit));
    result.complete = JSONFields::boolean(ok, QStringLiteral("complete")).value_or(true);
    return result;
}

QMap<QString, SpeechLayout> speechLayoutsOf(const QJsonObject &ok)
{
    QMap<QString, SpeechLayout> layouts;
    const QJsonObject meetings = JSONFields::object(ok, QStringLiteral("meetings")).value_or(QJsonObject());
    for (auto member = meetings.begin(); member != meetings.end(); ++member)
        if (member.value().isObject())
            layouts.insert(member.key(), SpeechLayout::fromJSON(member.value().toObject()));
    return layouts;
}

QCoro::Task<MeetingPage> meetings(CompanionCalling &calling, qint64 offset, qint64 limit)
{
    return readOk<MeetingPage>(calling.call(
        QStringLiteral("meetings.list"), QJsonObject{{QStringLiteral("offset"), offset}, {QStringLiteral("limit"), limit}}), &MeetingPage::fromJSON);
}

QCoro::Task<QMap<QString, SpeechLayout>> speechLayouts(CompanionCalling &calling, QStringList meetingIDs)
{
    return readOk<QMap<QString, SpeechLayout>>(calling.call(
        QStringLiteral("meetings.speech"), QJsonObject{{QStringLiteral("meetingIDs"), QJsonArray::fromStringList(meetingIDs)}}), &speechLayoutsOf);
}

QCoro::Task<SearchResult> search(CompanionCalling &calling, QString query, qint64 limit, std::chrono::milliseconds timeout)
{
    return readOk<SearchResult>(calling.call(
        QStringLiteral("search"), QJsonObject{{QStringLiteral("query"), query}, {QStringLiteral("limit"), limit}}, timeout), &searchResult);
}

QCoro::Task<> prepareSearch(CompanionCalling &calling)
{
    return ignoreReply(calling.call(QStringLiteral("search.prepare"), {}));
}

QCoro::Task<MeetingDetail> meeting(CompanionCalling &calling, QString meetingID)
{
    return readOk<MeetingDetail>(calling.call(QStringLiteral("meeting.get"), QJsonObject{{QStringLiteral("meetingID"), meetingID}}), &MeetingDetail::fromJSON);
}

QCoro::Task<QList<Person>> people(CompanionCalling &calling)
{
    return readOk<QList<Person>>(calling.call(QStringLiteral("people.list"), {}), [](const QJsonObject &ok) {
        QList<Person> people;
        for (const QJsonObject &person : JSONFields::objects(ok, QStringLiteral("people")))
            people.append(Person::fromJSON(person));
        return people;
    });
}

QCoro::Task<PersonDetail> person(CompanionCalling &calling, QString speakerID)
{
    return readOk<PersonDetail>(calling.call(QStringLiteral("person.get"), QJsonObject{{QStringLiteral("speakerID"), speakerID}}), &PersonDetail::fromJSON);
}

QCoro::Task<> moveTurns(CompanionCalling &calling, QString meetingID, QString revision, QStringList turnIDs,
                        QString toSpeakerID)
{
    return ignoreReply(calling.call(QStringLiteral("turns.move"),
                          QJsonObject{{QStringLiteral("meetingID"), meetingID},
                                      {QStringLiteral("revision"), revision},
                                      {QStringLiteral("turnIDs"), QJsonArray::fromStringList(turnIDs)},
                                      {QStringLiteral("toSpeakerID"), toSpeakerID}}));
}

QCoro::Task<QJsonObject> moveTurnsToNewSpeaker(CompanionCalling &calling, QString meetingID, QString revision,
                                               QStringList turnIDs, std::optional<QString> name)
{
    return calling.call(QStringLiteral("turns.moveToNew"),
                                    QJsonObject{{QStringLiteral("meetingID"), meetingID},
                                                {QStringLiteral("revision"), revision},
                                                {QStringLiteral("turnIDs"), QJsonArray::fromStringList(turnIDs)},
                                                {QStringLiteral("name"), orNull(name)}});
}

QCoro::Task<> renameSpeaker(CompanionCalling &calling, QString speakerID, QString name)
{
    return ignoreReply(calling.call(QStringLiteral("speaker.rename"),
                          QJsonObject{{QStringLiteral("speakerID"), speakerID}, {QStringLiteral("name"), name}}));
}

QCoro::Task<> resolveOwner(CompanionCalling &calling, QString meetingID, QString revision,
                           std::optional<QString> speakerID)
{
    return ignoreReply(calling.call(QStringLiteral("meeting.resolveOwner"),
                          QJsonObject{{QStringLiteral("meetingID"), meetingID},
                                      {QStringLiteral("revision"), revision},
                                      {QStringLiteral("speakerID"), orNull(speakerID)}}));
}

} // namespace SessionOperations

} // namespace sayloom
