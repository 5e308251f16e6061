#include "SharedSuggestionsReview.h"

namespace sayloom {

void SharedSuggestionsReview::setSuggestions(QList<SharedSuggestions::Suggestion> suggestions)
{
    m_suggestions = std::move(suggestions);
}

QStringList SharedSuggestionsReview::names(const SharedSuggestions::Suggestion &suggestion)
{
    return QStringList{suggestion.name} + suggestion.otherNames;
}

QString SharedSuggestionsReview::chosenName(const SharedSuggestions::Suggestion &suggestion) const
{
    return m_chosenNames.value(suggestion.speakerID, suggestion.name);
}

void SharedSuggestionsReview::chooseName(const SharedSuggestions::Suggestion &suggestion, const QString &name)
{
    m_chosenNames.insert(suggestion.speakerID, name);
}

void SharedSuggestionsReview::removeVoice(const SharedSuggestions::Suggestion &suggestion)
{
    const QUuid voice = suggestion.speakerID;
    m_suggestions.removeIf([&voice](const SharedSuggestions::Suggestion &row) { return row.speakerID == voice; });
}

void SharedSuggestionsReview::markAccepted(const SharedSuggestions::Suggestion &suggestion)
{
    m_accepted.insert(suggestion.speakerID);
}

bool SharedSuggestionsReview::isAccepted(const SharedSuggestions::Suggestion &suggestion) const
{
    return m_accepted.contains(suggestion.speakerID);
}

} // namespace sayloom
