// The suggestions sheet's state: names of a row, the picked name, declining a voice, applied voices.

#include "shareddirectory/SharedSuggestionsReview.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

SharedSuggestions::Suggestion suggestion(int voice, int record, const QString &name, const QStringList &others = {})
{
    SharedSuggestions::Suggestion made;
    made.speakerID = fixedUuid(voice);
    made.recordID = fixedUuid(100 + record);
    made.currentName = u"Собеседник "_s + QString::number(voice);
    made.name = name;
    made.otherNames = others;
    return made;
}

} // namespace

TEST(SharedSuggestionsReview, NamesAndThePickedName)
{
    SharedSuggestionsReview review;
    const auto anna = suggestion(1, 1, u"Анна Петрова"_s, {u"Аня"_s, u"А. Петрова"_s});
    const auto boris = suggestion(2, 2, u"Борис Орлов"_s);
    EXPECT_EQ(SharedSuggestionsReview::names(anna), (QStringList{u"Анна Петрова"_s, u"Аня"_s, u"А. Петрова"_s}));
    EXPECT_EQ(SharedSuggestionsReview::names(boris), QStringList{u"Борис Орлов"_s});
    EXPECT_EQ(review.chosenName(anna), u"Анна Петрова"_s);
    review.chooseName(anna, u"Аня"_s);
    EXPECT_EQ(review.chosenName(anna), u"Аня"_s);
    // Keyed by the voice: another record offered for the same voice keeps the pick.
    EXPECT_EQ(review.chosenName(suggestion(1, 7, u"Другая"_s)), u"Аня"_s);
    EXPECT_EQ(review.chosenName(boris), u"Борис Орлов"_s);
}

TEST(SharedSuggestionsReview, DecliningRemovesEveryRowOfTheVoiceAndKeepsTheOthersInOrder)
{
    SharedSuggestionsReview review;
    const auto first = suggestion(1, 1, u"Анна"_s);
    const auto second = suggestion(2, 2, u"Борис"_s);
    const auto secondAgain = suggestion(2, 3, u"Вера"_s);
    const auto third = suggestion(3, 4, u"Глеб"_s);
    review.setSuggestions({first, second, third, secondAgain});
    review.chooseName(second, u"Борис"_s);
    review.markAccepted(first);
    review.removeVoice(secondAgain);
    EXPECT_EQ(review.suggestions(), (QList<SharedSuggestions::Suggestion>{first, third}));
    EXPECT_EQ(review.chosenName(second), u"Борис"_s); // picks and applied voices stay
    EXPECT_TRUE(review.isAccepted(first));
    review.removeVoice(first);
    review.removeVoice(third);
    EXPECT_TRUE(review.suggestions().isEmpty());
}

TEST(SharedSuggestionsReview, NewRowsKeepThePicksAndTheAppliedVoices)
{
    SharedSuggestionsReview review;
    const auto anna = suggestion(1, 1, u"Анна"_s, {u"Аня"_s});
    review.setSuggestions({anna});
    review.chooseName(anna, u"Аня"_s);
    review.markAccepted(anna);
    EXPECT_FALSE(review.isAccepted(suggestion(2, 1, u"Анна"_s)));
    review.setSuggestions({anna, suggestion(2, 2, u"Борис"_s)});
    EXPECT_TRUE(review.isAccepted(anna));
    EXPECT_EQ(review.chosenName(anna), u"Аня"_s);
}
