#include "session/AssistantOperations.h"

#include "records/JSONFields.h"
#include "session/ReplyReading.h"

namespace sayloom::AssistantOperations {

namespace {

std::optional<QString> conversationOf(const QJsonObject &ok)
{
    return JSONFields::string(ok, QStringLiteral("conversationID"));
}

QJsonObject conversation(const QString &conversationID)
{
    return QJsonObject{{QStringLiteral("conversationID"), conversationID}};
}

} // namespace

QCoro::Task<QList<ChatBrief>> assistantList(CompanionCalling &calling)
{
    return readOk<QList<ChatBrief>>(calling.call(QStringLiteral("assistant.list"), {}), [](const QJsonObject &ok) {
        QList<ChatBrief> chats;
        for (const QJsonObject &chat : JSONFields::objects(ok, QStringLiteral("conversations")))
            chats.append(ChatBrief::fromJSON(chat));
        return chats;
    });
}

QCoro::Task<ChatDetail> assistantGet(CompanionCalling &calling, QString conversationID)
{
    return readOk<ChatDetail>(calling.call(QStringLiteral("assistant.get"), conversation(conversationID)),
                              &ChatDetail::fromJSON);
}

QCoro::Task<std::optional<QString>> assistantAsk(CompanionCalling &calling, QString question,
                                                 std::optional<QString> conversationID, QString scope,
                                                 QString requestID)
{
    QJsonObject args{{QStringLiteral("question"), question},
                     {QStringLiteral("requestID"), requestID},
                     {QStringLiteral("scope"), scope}};
    if (conversationID)
        args.insert(QStringLiteral("conversationID"), *conversationID);
    return readOk<std::optional<QString>>(calling.call(QStringLiteral("assistant.ask"), args), &conversationOf);
}

QCoro::Task<std::optional<QString>> assistantDay(CompanionCalling &calling, QString date, bool refresh)
{
    return readOk<std::optional<QString>>(
        calling.call(QStringLiteral("assistant.day"),
                     QJsonObject{{QStringLiteral("date"), date}, {QStringLiteral("refresh"), refresh}}),
        &conversationOf);
}

QCoro::Task<> assistantRetry(CompanionCalling &calling, QString conversationID)
{
    return ignoreReply(calling.call(QStringLiteral("assistant.retry"), conversation(conversationID)));
}

QCoro::Task<> assistantCancel(CompanionCalling &calling, QString conversationID)
{
    return ignoreReply(calling.call(QStringLiteral("assistant.cancel"), conversation(conversationID)));
}

QCoro::Task<> assistantDelete(CompanionCalling &calling, QString conversationID)
{
    return ignoreReply(calling.call(QStringLiteral("assistant.delete"), conversation(conversationID)));
}

std::optional<AssistantEvent> assistantEvent(const CompanionEvent &event)
{
    return AssistantEvent::fromJSON(event.fields());
}

} // namespace sayloom::AssistantOperations
