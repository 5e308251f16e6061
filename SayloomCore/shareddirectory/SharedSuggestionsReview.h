#pragma once

#include "SharedSuggestions.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace sayloom {

// What the suggestions sheet holds while it is open: the rows, the name picked for each voice and
// the voices applied in it. Rows are keyed by the voice (`speakerID`); nothing here is stored.
class SharedSuggestionsReview {
public:
    const QList<SharedSuggestions::Suggestion> &suggestions() const { return m_suggestions; }
    // Replaces the rows; the picked names and the applied voices keep their entries.
    void setSuggestions(QList<SharedSuggestions::Suggestion> suggestions);

    // The suggestion's name followed by its other names.
    static QStringList names(const SharedSuggestions::Suggestion &suggestion);
    // The name picked for the voice, else the suggestion's name.
    QString chosenName(const SharedSuggestions::Suggestion &suggestion) const;
    void chooseName(const SharedSuggestions::Suggestion &suggestion, const QString &name);

    // Removes every row of the suggestion's voice, the others keeping their order.
    void removeVoice(const SharedSuggestions::Suggestion &suggestion);
    void markAccepted(const SharedSuggestions::Suggestion &suggestion);
    bool isAccepted(const SharedSuggestions::Suggestion &suggestion) const;

    bool isSyncing() const { return m_syncing; }
    void setSyncing(bool syncing) { m_syncing = syncing; }

private:
    QList<SharedSuggestions::Suggestion> m_suggestions;
    QHash<QUuid, QString> m_chosenNames;
    QSet<QUuid> m_accepted;
    bool m_syncing = false;
};

} // namespace sayloom
