#include "live/LiveSpeakerLabeler.h"

#include "LiveCueSupport.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
namespace Labeler = LiveSpeakerLabeler;

namespace {

constexpr double t0 = 1000.0;
const QList<std::pair<QString, QString>> annaAndBoris{{u"a"_s, u"Анна"_s}, {u"b"_s, u"Борис"_s}};

TranscriptSegment word(double start, double end, const QString &text)
{
    return {start, end, text};
}

QStringList speakers(const QList<Labeler::Piece> &pieces)
{
    QStringList out;
    for (const auto &piece : pieces)
        out.append(piece.first.isNamed() ? piece.first.name() : (piece.first.isUnknown() ? u"?"_s : u"*"_s));
    return out;
}

} // namespace

TEST(LiveSpeakerLabeler, LabelsByTheShareOfSoloSpeechInTheJudgedSpan)
{
    // The phrase 7.5–10.5 s is judged from 8.0 s on: 2.5 s.
    struct Case {
        const char *name;
        QList<Moment> moments;
        LiveSpeaker expected;
    };
    const std::vector<Case> cases{
        {"exactly 60 % alone", {{0, {}}, {8.0, {u"a"_s}}, {9.5, {}}}, LiveSpeaker::named(u"Анна"_s)},
        {"below 60 %", {{0, {}}, {8.0, {u"a"_s}}, {9.4375, {}}}, LiveSpeaker::unknown()},
        {"the first half second does not count", {{0, {}}, {7.5, {u"a"_s}}, {8.5, {}}}, LiveSpeaker::unknown()},
        {"crosstalk exactly half", {{0, {}}, {8.0, {u"a"_s, u"b"_s}}, {9.25, {}}}, LiveSpeaker::several()},
        {"crosstalk below half", {{0, {}}, {8.0, {u"a"_s, u"b"_s}}, {9.0, {}}}, LiveSpeaker::unknown()},
        {"a cue long before is carried", {{-100, {u"a"_s}}}, LiveSpeaker::named(u"Анна"_s)},
    };
    for (const Case &c : cases) {
        const QList<LiveCueBuffer::Cue> cues = turnCues(t0, annaAndBoris, c.moments);
        EXPECT_EQ(Labeler::label(cues, t0, std::nullopt, 7.5, 10.5), c.expected) << c.name;
    }
}

TEST(LiveSpeakerLabeler, WithoutEvidenceEverythingIsUnknown)
{
    const QList<LiveCueBuffer::Cue> cues = turnCues(t0, annaAndBoris, {{0, {u"a"_s}}});
    EXPECT_EQ(Labeler::label(cues, std::nullopt, std::nullopt, 7.5, 10.5), LiveSpeaker::unknown());
    EXPECT_EQ(Labeler::label(cues, t0, std::nullopt, 10.5, 10.5), LiveSpeaker::unknown());
    EXPECT_EQ(Labeler::label({}, t0, std::nullopt, 7.5, 10.5), LiveSpeaker::unknown());
    // A tile without a name is never named.
    const QList<LiveCueBuffer::Cue> nameless = turnCues(t0, {{u"x"_s, QString()}}, {{0, {u"x"_s}}});
    QList<LiveCueBuffer::Cue> unnamed = nameless;
    for (auto &cue : unnamed)
        cue.tiles[0].name.reset();
    EXPECT_EQ(Labeler::label(unnamed, t0, std::nullopt, 7.5, 10.5), LiveSpeaker::unknown());
}

TEST(LiveSpeakerLabeler, TheOwnersTileNeverCountsTowardsCrosstalk)
{
    const QList<std::pair<QString, QString>> people{{u"me"_s, u"Иван Петров"_s}, {u"b"_s, u"Борис"_s}};
    const QList<LiveCueBuffer::Cue> cues = turnCues(t0, people, {{0, {}}, {8.0, {u"me"_s, u"b"_s}}, {9.25, {}}});
    EXPECT_EQ(Labeler::label(cues, t0, u"Иван Петров"_s, 7.5, 10.5), LiveSpeaker::unknown());
    EXPECT_EQ(Labeler::label(cues, t0, std::nullopt, 7.5, 10.5), LiveSpeaker::several());
}

TEST(LiveSpeakerLabeler, TurnsJoinAcrossShortGapsOnly)
{
    struct Case {
        double secondStart;
        int turns;
    };
    // Анна speaks 0.5 s, pauses, speaks 0.6 s; then Борис 1.5 s.
    for (const Case &c : std::vector<Case>{{2.3, 2}, {2.3125, 0}}) {
        const QList<LiveCueBuffer::Cue> cues = turnCues(
            t0, annaAndBoris, {{1.0, {u"a"_s}}, {1.5, {}}, {c.secondStart, {u"a"_s}}, {2.9, {}}, {3.5, {u"b"_s}}, {5.0, {}}});
        const auto roster = Labeler::rosterWindow(cues, t0, std::nullopt, 0.5, 6.0);
        ASSERT_TRUE(roster);
        EXPECT_EQ(Labeler::turns(*roster, std::nullopt, 0.5, 6.0).size(), c.turns) << c.secondStart;
    }
}

TEST(LiveSpeakerLabeler, CutIndexPrefersSentenceEndsThenWiderGaps)
{
    const QList<TranscriptSegment> period{word(0, 1.5, u"Да."_s), word(1.6, 2.0, u"ну"_s), word(2.4, 3.0, u"вот"_s)};
    QList<TranscriptSegment> plain = period;
    plain[0].text = u"Да"_s;
    struct Case {
        const char *name;
        QList<TranscriptSegment> segments;
        double x;
        qsizetype index;
    };
    const std::vector<Case> cases{
        {"before the first", period, 0.0, 0},
        {"after the last", period, 3.0, 3},
        {"inside the only segment", {word(0, 2, u"всё"_s)}, 1.0, 1},
        {"a sentence end wins over a wider gap", period, 1.9, 1},
        {"without it the wider gap wins", plain, 1.9, 2},
        {"no gap near: the closest", {word(0, 1, u"а"_s), word(1.1, 5, u"б"_s), word(5.1, 9, u"в"_s)}, 3.0, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Labeler::cutIndex(c.segments, c.x), c.index) << c.name;
}

TEST(LiveSpeakerLabeler, SplitsAPhraseWhereTheSpeakerChanges)
{
    const QList<TranscriptSegment> words{word(0.2, 0.6, u"Привет"_s), word(0.7, 1.4, u"всем."_s),
                                         word(2.1, 2.5, u"Добрый"_s), word(2.6, 3.2, u"день"_s),
                                         word(4.1, 4.6, u"Ещё"_s), word(4.7, 5.6, u"вопрос"_s)};
    const QList<LiveCueBuffer::Cue> two = turnCues(t0, annaAndBoris, {{0, {u"a"_s}}, {2.0, {u"b"_s}}, {4.0, {}}});
    const auto pieces = Labeler::split(words.mid(0, 4), two, t0, std::nullopt, 0, 4);
    EXPECT_EQ(speakers(pieces), (QStringList{u"Анна"_s, u"Борис"_s}));
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces[0].second.size(), 2);

    const QList<LiveCueBuffer::Cue> three =
        turnCues(t0, annaAndBoris, {{0, {u"a"_s}}, {2.0, {u"b"_s}}, {4.0, {u"a"_s}}, {6.0, {}}});
    EXPECT_EQ(speakers(Labeler::split(words, three, t0, std::nullopt, 0, 6)),
              (QStringList{u"Анна"_s, u"Борис"_s, u"Анна"_s}));
}

TEST(LiveSpeakerLabeler, APhraseStaysWholeWhenTheSplitHasOnePieceOrNoNamedOne)
{
    // Every word lies in Анна's turn: one piece.
    const QList<LiveCueBuffer::Cue> two = turnCues(t0, annaAndBoris, {{0, {u"a"_s}}, {2.0, {u"b"_s}}, {4.0, {}}});
    EXPECT_TRUE(Labeler::split({word(0.2, 0.6, u"Привет"_s), word(0.7, 1.4, u"всем"_s)}, two, t0, std::nullopt, 0, 4)
                    .isEmpty());

    // Overlapping indicators: the words near the change belong to neither's solo speech.
    QList<LiveCueBuffer::Cue> overlapping =
        turnCues(t0, annaAndBoris, {{0, {u"a"_s}}, {1.5, {u"a"_s, u"b"_s}}, {3.0, {u"b"_s}}, {6.0, {}}});
    const QList<TranscriptSegment> near{word(1.55, 1.75, u"раз"_s), word(1.85, 2.9, u"два"_s)};
    EXPECT_TRUE(Labeler::split(near, overlapping, t0, std::nullopt, 0, 6).isEmpty());
}

TEST(LiveSpeaker, JsonFormAndItsErrors)
{
    const std::vector<std::pair<LiveSpeaker, QByteArray>> forms{
        {LiveSpeaker::owner(), R"({"owner":{}})"},
        {LiveSpeaker::named(u"Анна \"А\""_s), R"({"named":{"_0":"Анна \"А\""}})"},
        {LiveSpeaker::several(), R"({"several":{}})"},
        {LiveSpeaker::unknown(), R"({"unknown":{}})"},
    };
    for (const auto &[speaker, json] : forms) {
        EXPECT_EQ(speaker.toJson(), json);
        EXPECT_EQ(LiveSpeaker::fromJson(json), speaker);
    }
    EXPECT_EQ(LiveSpeaker::fromJson(R"({"owner":{},"extra":1})"), LiveSpeaker::owner());
    for (const QByteArray &bad : {QByteArray(R"({})"), QByteArray(R"({"owner":{},"unknown":{}})"),
                                 QByteArray(R"({"something":{}})")}) {
        try {
            LiveSpeaker::fromJson(bad);
            ADD_FAILURE() << bad.constData();
        } catch (const LiveSpeakerDecodingError &error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
    EXPECT_THROW(LiveSpeaker::fromJson(R"({"named":{"_0":5}})"), LiveSpeakerDecodingError);
    EXPECT_THROW(LiveSpeaker::fromJson(R"({"named":{}})"), LiveSpeakerDecodingError);
}
