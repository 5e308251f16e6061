#pragma once

#include "assistant/ChatTurn.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace sayloom {

class Conversation;

// The one Markdown form of a stored assistant chat and the name it is saved under. Dates in the
// document are written in the locale and time zone given (the user's by default).
namespace ConversationExporter {

QString markdown(const Conversation &conversation, const QLocale &locale = QLocale::system(),
                 const QTimeZone &zone = QTimeZone::systemTimeZone());
// "<display title> yyyy-MM-dd.md" with the date of `updatedAt` in UTC, fitted to 255 bytes.
QString fileName(const Conversation &conversation);
// The trimmed title, or "Чат с ассистентом" while it is empty or still "Новый чат".
QString displayTitle(const Conversation &conversation);
// "встречи с «…»", "одна встреча", "проект «…»", "встречи за …" ...; none for the whole archive.
std::optional<QString> scopeLabel(const Conversation &conversation);
// "API · gpt-4o · по подобранным встречам"; none without a provenance.
std::optional<QString> provenanceLine(const std::optional<ChatProvenance> &provenance);

} // namespace ConversationExporter

} // namespace sayloom
