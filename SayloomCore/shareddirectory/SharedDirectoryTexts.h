#pragma once

#include "SharedSuggestions.h"

#include <QString>
#include <QStringList>

namespace sayloom {

// The texts of the directory's settings pane and suggestions sheet, kept apart from the widgets.
namespace SharedDirectoryTexts {

// "человека" after 2–4 (not 12–14), else "человек".
QString peopleWord(qint64 count);
QString syncedStatus(qint64 records, bool sent);
QString publishTitle(qint64 count);
QString publishMessage(const QStringList &names);
QString strengthText(RecognitionConfidence confidence);
QString matchDescription(const SharedSuggestions::Suggestion &suggestion);

} // namespace SharedDirectoryTexts

} // namespace sayloom
