#pragma once

#include "records/AssistantRecords.h"
#include "session/CompanionSession.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace sayloom {

// The computer assistant's operations, on anything that carries a call (30 s each). Each fails with
// what the call fails with.
namespace AssistantOperations {

QCoro::Task<QList<ChatBrief>> assistantList(CompanionCalling &calling);
QCoro::Task<ChatDetail> assistantGet(CompanionCalling &calling, QString conversationID);
// The chat that holds the question. Without `conversationID` the computer opens a new chat and the
// key is left out of the arguments.
QCoro::Task<std::optional<QString>> assistantAsk(CompanionCalling &calling, QString question,
                                                 std::optional<QString> conversationID, QString scope,
                                                 QString requestID);
// The day chat of `date` ("YYYY-MM-DD").
QCoro::Task<std::optional<QString>> assistantDay(CompanionCalling &calling, QString date, bool refresh);
QCoro::Task<> assistantRetry(CompanionCalling &calling, QString conversationID);
QCoro::Task<> assistantCancel(CompanionCalling &calling, QString conversationID);
QCoro::Task<> assistantDelete(CompanionCalling &calling, QString conversationID);

// The assistant event a pushed "assistant" event holds; nothing when it holds none. The caller
// matches the event's name.
std::optional<AssistantEvent> assistantEvent(const CompanionEvent &event);

} // namespace AssistantOperations

} // namespace sayloom
