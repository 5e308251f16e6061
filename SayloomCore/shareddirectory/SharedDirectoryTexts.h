#pragma once

#include "SharedSuggestions.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace sayloom {

// The texts of the directory's settings pane and suggestions sheet, kept apart from the widgets.
namespace SharedDirectoryTexts {

// "человека" after 2–4 (not 12–14), else "человек".
QString peopleWord(qint64 count);
QString syncedStatus(qint64 records, bool sent);
// The status line before any exchange of this run: the last one stored, as a short date and time.
QString lastExchange(const std::optional<QDateTime> &lastSync, const QTimeZone &zone, const QByteArray &locale);
QString publishTitle(qint64 count);
QString publishMessage(const QStringList &names);
QString strengthText(RecognitionConfidence confidence);
QString matchDescription(const SharedSuggestions::Suggestion &suggestion);

} // namespace SharedDirectoryTexts

} // namespace sayloom
