#include "records/AssistantRecords.h"

#include "records/JSONFields.h"
#include "records/StoredForm.h"

using namespace Qt::StringLiterals;

namespace sayloom {

// ChatBrief

ChatBrief ChatBrief::fromJSON(const QJsonObject &object)
{
    ChatBrief brief;
    brief.id = JSONFields::string(object, u"id"_s).value_or(QString());
    brief.title = JSONFields::string(object, u"title"_s).value_or(QString());
    brief.scope = JSONFields::string(object, u"scope"_s).value_or(QString());
    brief.updatedAt = JSONFields::number(object, u"updatedAt"_s).value_or(0);
    brief.preview = JSONFields::string(object, u"preview"_s);
    brief.lastQuestion = JSONFields::string(object, u"lastQuestion"_s);
    brief.running = JSONFields::boolean(object, u"running"_s).value_or(false);
    brief.stage = JSONFields::string(object, u"stage"_s);
    brief.failed = JSONFields::boolean(object, u"failed"_s).value_or(false);
    return brief;
}

QJsonObject ChatBrief::toJson() const
{
    QJsonObject object{{u"id"_s, id},           {u"title"_s, title},     {u"scope"_s, scope},
                       {u"updatedAt"_s, updatedAt}, {u"running"_s, running}, {u"failed"_s, failed}};
    StoredForm::insertOptional(object, u"preview"_s, preview);
    StoredForm::insertOptional(object, u"lastQuestion"_s, lastQuestion);
    StoredForm::insertOptional(object, u"stage"_s, stage);
    return object;
}

std::optional<ChatBrief> ChatBrief::fromStoredJson(const QJsonObject &object)
{
    StoredReader r(object);
    ChatBrief brief;
    brief.id = r.string(u"id"_s);
    brief.title = r.string(u"title"_s);
    brief.scope = r.string(u"scope"_s);
    brief.updatedAt = r.number(u"updatedAt"_s);
    brief.preview = r.optionalString(u"preview"_s);
    brief.lastQuestion = r.optionalString(u"lastQuestion"_s);
    brief.running = r.boolean(u"running"_s);
    brief.stage = r.optionalString(u"stage"_s);
    brief.failed = r.boolean(u"failed"_s);
    if (!r.ok())
        return std::nullopt;
    return brief;
}

// ChatSource

ChatSource ChatSource::fromJSON(const QJsonObject &object)
{
    ChatSource source;
    source.meetingID = JSONFields::string(object, u"meetingID"_s).value_or(QString());
    source.title = JSONFields::string(object, u"title"_s).value_or(QString());
    source.date = JSONFields::number(object, u"date"_s);
    return source;
}

QJsonObject ChatSource::toJson() const
{
    QJsonObject object{{u"meetingID"_s, meetingID}, {u"title"_s, title}};
    StoredForm::insertOptional(object, u"date"_s, date);
    return object;
}

std::optional<ChatSource> ChatSource::fromStoredJson(const QJsonObject &object)
{
    StoredReader r(object);
    ChatSource source;
    source.meetingID = r.string(u"meetingID"_s);
    source.title = r.string(u"title"_s);
    source.date = r.optionalNumber(u"date"_s);
    if (!r.ok())
        return std::nullopt;
    return source;
}

// AssistantTurn

AssistantTurn AssistantTurn::fromJSON(const QJsonObject &object)
{
    AssistantTurn turn;
    turn.id = JSONFields::string(object, u"id"_s).value_or(QString());
    turn.isUser = JSONFields::string(object, u"role"_s) == u"user"_s;
    turn.text = JSONFields::string(object, u"text"_s).value_or(QString());
    turn.createdAt = JSONFields::number(object, u"createdAt"_s).value_or(0);
    for (const QJsonObject &element : JSONFields::objects(object, u"sources"_s))
        turn.sources.append(ChatSource::fromJSON(element));
    turn.followUps = JSONFields::strings(object, u"followUps"_s);
    if (const std::optional<QJsonObject> signature = JSONFields::object(object, u"signature"_s)) {
        turn.source = JSONFields::string(*signature, u"source"_s);
        turn.digest = JSONFields::boolean(*signature, u"digest"_s).value_or(false);
    }
    return turn;
}

QJsonObject AssistantTurn::toJson() const
{
    QJsonObject object{{u"id"_s, id},
                       {u"isUser"_s, isUser},
                       {u"text"_s, text},
                       {u"createdAt"_s, createdAt},
                       {u"sources"_s, StoredForm::array(sources)},
                       {u"followUps"_s, StoredForm::stringArray(followUps)},
                       {u"digest"_s, digest}};
    StoredForm::insertOptional(object, u"source"_s, source);
    return object;
}

std::optional<AssistantTurn> AssistantTurn::fromStoredJson(const QJsonObject &object)
{
    StoredReader r(object);
    AssistantTurn turn;
    turn.id = r.string(u"id"_s);
    turn.isUser = r.boolean(u"isUser"_s);
    turn.text = r.string(u"text"_s);
    turn.createdAt = r.number(u"createdAt"_s);
    turn.sources = r.records<ChatSource>(u"sources"_s);
    turn.followUps = r.strings(u"followUps"_s);
    turn.source = r.optionalString(u"source"_s);
    turn.digest = r.boolean(u"digest"_s);
    if (!r.ok())
        return std::nullopt;
    return turn;
}

// ChatProgress

ChatProgress ChatProgress::fromJSON(const QJsonObject &object)
{
    return ChatProgress{JSONFields::string(object, u"stage"_s), JSONFields::string(object, u"streaming"_s)};
}

QJsonObject ChatProgress::toJson() const
{
    QJsonObject object;
    StoredForm::insertOptional(object, u"stage"_s, stage);
    StoredForm::insertOptional(object, u"streaming"_s, streaming);
    return object;
}

std::optional<ChatProgress> ChatProgress::fromStoredJson(const QJsonObject &object)
{
    StoredReader r(object);
    ChatProgress progress{r.optionalString(u"stage"_s), r.optionalString(u"streaming"_s)};
    if (!r.ok())
        return std::nullopt;
    return progress;
}

// ChatDay

ChatDay ChatDay::fromJSON(const QJsonObject &object)
{
    ChatDay day;
    day.meetingCount = JSONFields::integer(object, u"meetingCount"_s).value_or(0);
    day.hasDigest = JSONFields::boolean(object, u"hasDigest"_s).value_or(false);
    day.stale = JSONFields::boolean(object, u"stale"_s).value_or(false);
    return day;
}

QJsonObject ChatDay::toJson() const
{
    return QJsonObject{{u"meetingCount"_s, meetingCount}, {u"hasDigest"_s, hasDigest}, {u"stale"_s, stale}};
}

std::optional<ChatDay> ChatDay::fromStoredJson(const QJsonObject &object)
{
    StoredReader r(object);
    ChatDay day;
    day.meetingCount = r.integer(u"meetingCount"_s);
    day.hasDigest = r.boolean(u"hasDigest"_s);
    day.stale = r.boolean(u"stale"_s);
    if (!r.ok())
        return std::nullopt;
    return day;
}

// ChatDetail

ChatDetail ChatDetail::fromJSON(const QJsonObject &object)
{
    ChatDetail detail;
    detail.id = JSONFields::string(object, u"id"_s).value_or(QString());
    detail.title = JSONFields::string(object, u"title"_s).value_or(QString());
    detail.scope = JSONFields::string(object, u"scope"_s).value_or(QString());
    for (const QJsonObject &element : JSONFields::objects(object, u"turns"_s))
        detail.turns.append(AssistantTurn::fromJSON(element));
    if (const std::optional<QJsonObject> running = JSONFields::object(object, u"running"_s))
        detail.running = ChatProgress::fromJSON(*running);
    detail.lastError = JSONFields::string(object, u"lastError"_s);
    if (const std::optional<QJsonObject> day = JSONFields::object(object, u"day"_s))
        detail.day = ChatDay::fromJSON(*day);
    return detail;
}

QJsonObject ChatDetail::toJson() const
{
    QJsonObject object{
        {u"id"_s, id}, {u"title"_s, title}, {u"scope"_s, scope}, {u"turns"_s, StoredForm::array(turns)}};
    if (running)
        object.insert(u"running"_s, running->toJson());
    StoredForm::insertOptional(object, u"lastError"_s, lastError);
    if (day)
        object.insert(u"day"_s, day->toJson());
    return object;
}

std::optional<ChatDetail> ChatDetail::fromStoredJson(const QJsonObject &object)
{
    StoredReader r(object);
    ChatDetail detail;
    detail.id = r.string(u"id"_s);
    detail.title = r.string(u"title"_s);
    detail.scope = r.string(u"scope"_s);
    detail.turns = r.records<AssistantTurn>(u"turns"_s);
    detail.running = r.optionalRecord<ChatProgress>(u"running"_s);
    detail.lastError = r.optionalString(u"lastError"_s);
    detail.day = r.optionalRecord<ChatDay>(u"day"_s);
    if (!r.ok())
        return std::nullopt;
    return detail;
}

// AssistantEvent

std::optional<AssistantEvent> AssistantEvent::fromJSON(const QJsonObject &object)
{
    const std::optional<QString> conversationID = JSONFields::string(object, u"conversationID"_s);
    if (!conversationID)
        return std::nullopt;
    if (JSONFields::boolean(object, u"done"_s) == true)
        return AssistantEvent{Done{*conversationID, JSONFields::string(object, u"error"_s)}};
    if (JSONFields::boolean(object, u"settled"_s) == true)
        return AssistantEvent{Settled{*conversationID}};
    return AssistantEvent{Progress{*conversationID, ChatProgress::fromJSON(object)}};
}

} // namespace sayloom
