// Proposals for unnamed voices: only a clearly nearest record within the threshold.

#include "shareddirectory/SharedSuggestions.h"

#include "DirectoryFixtures.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

SharedDirectory::ResolvedRecord record(int n, const QList<QList<float>> &prints, const QStringList &names,
                                       const QStringList &contributors = {u"c1"_s})
{
    SharedDirectory::ResolvedRecord result;
    result.id = fixedUuid(n);
    for (qsizetype i = 0; i < prints.size(); ++i)
        result.prints.append({prints[i], SharedDirectory::printHash(prints[i]), contributors[i % contributors.size()], Date(1)});
    for (const QString &name : names)
        result.aliases.append({name, {u"c1"_s}, 1});
    return result;
}

const SharedSuggestions::Query voice{fixedUuid(100), u"Собеседник 1"_s, axis(0)};

std::optional<SharedSuggestions::Suggestion> suggestionFor(const QList<SharedDirectory::ResolvedRecord> &records)
{
    const auto result = SharedSuggestions::match({voice}, records, SharedSuggestions::threshold, SharedSuggestions::margin);
    return result.isEmpty() ? std::nullopt : std::optional(result.first());
}

} // namespace

TEST(SharedSuggestions, ThresholdMarginAndConfidence)
{
    struct Case {
        const char *name;
        double best;
        std::optional<double> second;
        std::optional<RecognitionConfidence> confidence; // none: no suggestion
    };
    const Case cases[] = {
        {"lone record at 0.29", 0.29, std::nullopt, RecognitionConfidence::low},
        {"0.20 and 0.22", 0.20, 0.22, std::nullopt},
        {"0.20 and 0.24", 0.20, 0.24, RecognitionConfidence::high},
        {"0.26 alone", 0.26, std::nullopt, RecognitionConfidence::medium},
        {"0.28 alone", 0.28, std::nullopt, RecognitionConfidence::low},
        {"0.31 alone", 0.31, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<SharedDirectory::ResolvedRecord> records{record(1, {leaning(c.best, 1)}, {u"Анна"_s})};
        if (c.second)
            records.append(record(2, {leaning(*c.second, 2)}, {u"Борис"_s}));
        const auto suggestion = suggestionFor(records);
        ASSERT_EQ(suggestion.has_value(), c.confidence.has_value());
        if (suggestion) {
            EXPECT_EQ(suggestion->confidence, *c.confidence);
            EXPECT_EQ(suggestion->recordID, fixedUuid(1));
            EXPECT_NEAR(suggestion->distance, c.best, 1e-5);
        }
    }
}

TEST(SharedSuggestions, CandidatesAndFields)
{
    // Without aliases, or with prints of another length only, a record takes no part (not even as runner-up).
    const auto suggestion = suggestionFor({record(1, {leaning(0.1, 1), leaning(0.12, 3)}, {u"Анна"_s, u"Аня"_s, u"Нюра"_s},
                                                 {u"c1"_s, u"c2"_s}),
                                          record(2, {leaning(0.11, 2)}, {}),
                                          record(3, {axis(0, 4)}, {u"Борис"_s})});
    ASSERT_TRUE(suggestion);
    EXPECT_EQ(suggestion->name, u"Анна"_s);
    EXPECT_EQ(suggestion->otherNames, (QStringList{u"Аня"_s, u"Нюра"_s}));
    EXPECT_EQ(suggestion->contributorCount, 2);
    EXPECT_EQ(suggestion->currentName, u"Собеседник 1"_s);
    const SharedSuggestions::Query empty{fixedUuid(101), u"x"_s, {}};
    EXPECT_TRUE(SharedSuggestions::match({empty}, {record(1, {axis(0)}, {u"Анна"_s})}, 0.3f, 0.03f).isEmpty());
}

TEST(SharedSuggestions, EqualDistancesOrderedBySpeakerId)
{
    const SharedSuggestions::Query later{fixedUuid(9), u"b"_s, axis(0)}, earlier{fixedUuid(3), u"a"_s, axis(0)};
    const auto result = SharedSuggestions::match({later, earlier}, {record(1, {leaning(0.1, 1)}, {u"Анна"_s})}, 0.3f, 0.03f);
    ASSERT_EQ(result.size(), 2);
    EXPECT_EQ(result[0].speakerID, fixedUuid(3));
}
