#include "ArchiveFixture.h"

#include "editing/UtteranceGroup.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;
using Part = UtteranceGroup::Part;
using Speech = UtteranceGroup::Speech;
using Interjection = UtteranceGroup::Interjection;
using ParagraphBreak = UtteranceGroup::ParagraphBreak;

namespace sayloom {
void PrintTo(const UtteranceGroup::Speech &speech, std::ostream *out)
{
    *out << "speech(\"" << speech.text.toStdString() << "\")";
}
void PrintTo(const UtteranceGroup::Interjection &remark, std::ostream *out)
{
    *out << "interjection(" << remark.label.toStdString() << ", \"" << remark.text.toStdString() << "\")";
}
void PrintTo(const UtteranceGroup::ParagraphBreak &, std::ostream *out)
{
    *out << "paragraphBreak";
}
} // namespace sayloom

namespace {

// A text of exactly `units` UTF-16 units ending in `ending`, one word long.
QString filler(int units, const QString &ending)
{
    return QString(units - ending.size(), u'а') + ending;
}

// An archive with four people, one of them the owner.
struct Transcript {
    ArchiveFixture archive;
    Speaker anna = archive.speaker(u"Анна"_s);
    Speaker boris = archive.speaker(u"Борис"_s);
    Speaker vera = archive.speaker(u"Вера"_s);
    Speaker owner = [this] {
        Speaker speaker = archive.speaker(u"Никита"_s);
        speaker.setIsLocalUser(true);
        return speaker;
    }();

    // The meeting's lines saved to the store and read back by start.
    QList<Utterance> lines(MeetingBuilder &builder)
    {
        Meeting meeting = builder.build();
        archive.context().save();
        QList<Utterance> lines = meeting.utterances();
        std::stable_sort(lines.begin(), lines.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
        return lines;
    }

    MeetingBuilder meeting() { return MeetingBuilder(archive, u"Планёрка"_s); }

    // The parts of the meeting's one group; a test failure when the lines make another number of groups.
    QList<Part> partsOfOneGroup(MeetingBuilder &builder)
    {
        const QList<UtteranceGroup> groups = UtteranceGroup::build(lines(builder));
        if (groups.size() != 1) {
            ADD_FAILURE() << groups.size() << " groups instead of one";
            return {};
        }
        return groups.first().parts();
    }
};

QList<QUuid> idsOf(const QList<Utterance> &lines, std::initializer_list<int> indices)
{
    QList<QUuid> ids;
    for (int index : indices)
        ids.append(lines[index].id());
    return ids;
}

TEST(UtteranceGroupTest, NoLinesNoGroups)
{
    EXPECT_TRUE(UtteranceGroup::build({}).isEmpty());
}

TEST(UtteranceGroupTest, OneLineIsOneGroup)
{
    Transcript t;
    MeetingBuilder builder = t.meeting();
    builder.line(3, 5, u"  Привет всем!\n"_s, t.anna);
    const QList<Utterance> lines = t.lines(builder);
    const QList<UtteranceGroup> groups = UtteranceGroup::paragraphs(lines);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0], UtteranceGroup(lines[0].id(), t.anna, 3, 5, {Speech{u"Привет всем!"_s}}, {lines[0].id()}));
}

TEST(UtteranceGroupTest, AShortLineOfAnotherVoiceIsCarriedInside)
{
    Transcript t;
    MeetingBuilder builder = t.meeting();
    builder.line(0, 4, u"Первая часть мысли"_s, t.anna)
        .line(4, 5, u"Угу."_s, t.boris)
        .line(5, 9, u"Вторая часть мысли"_s, t.anna);
    const QList<Utterance> lines = t.lines(builder);
    const QList<UtteranceGroup> groups = UtteranceGroup::build(lines);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].parts(), (QList<Part>{Speech{u"Первая часть мысли"_s}, Interjection{u"Борис"_s, u"Угу."_s},
                                              Speech{u"Вторая часть мысли"_s}}));
    EXPECT_EQ(groups[0].memberIDs(), idsOf(lines, {0, 2}));
    EXPECT_EQ(groups[0].start(), 0);
    EXPECT_EQ(groups[0].end(), 9);
    EXPECT_EQ(groups[0].speaker(), t.anna);
}

struct RunCase {
    const char *what;
    // (speaker: 0 Анна, 1 Борис, 2 Вера, 3 the owner, -1 none; text)
    QList<std::pair<int, QString>> lines;
    QStringList transcript;
};

TEST(UtteranceGroupTest, WhichRunsBecomeGroups)
{
    const QString long4 = u"у меня есть вопрос"_s;
    const QList<RunCase> cases = {
        {"a short last line opens its own group", {{0, u"Начнём"_s}, {1, u"Угу."_s}}, {u"Анна: Начнём"_s, u"Борис: Угу."_s}},
        {"two interjections in a row",
         {{0, u"Начнём"_s}, {1, u"да"_s}, {2, u"ага"_s}, {0, u"Дальше"_s}},
         {u"Анна: Начнём (Борис: да) (Вера: ага) Дальше"_s}},
        {"short lines before a long line of a third voice",
         {{0, u"Начнём"_s}, {1, u"да"_s}, {2, long4}},
         {u"Анна: Начнём"_s, u"Борис: да"_s, u"Вера: "_s + long4}},
        {"a long line of another voice ends the group",
         {{0, u"Начнём"_s}, {1, long4}, {0, u"Дальше"_s}},
         {u"Анна: Начнём"_s, u"Борис: "_s + long4, u"Анна: Дальше"_s}},
        {"a line without a speaker is labelled ?",
         {{0, u"Начнём"_s}, {-1, u"шум"_s}, {0, u"Дальше"_s}},
         {u"Анна: Начнём (?: шум) Дальше"_s}},
        {"lines without a speaker group together",
         {{-1, u"раз"_s}, {-1, u"два"_s}, {0, u"Дальше"_s}},
         {u"?: раз два"_s, u"Анна: Дальше"_s}},
        {"the owner is labelled Я",
         {{0, u"Начнём"_s}, {3, u"Да"_s}, {0, u"Первый пункт."_s}},
         {u"Анна: Начнём (Я: Да) Первый пункт."_s}},
        {"three words are short, four are not",
         {{0, u"Начнём"_s}, {1, u"ну да, конечно"_s}, {0, u"Дальше"_s}, {1, u"ну да, конечно же"_s}, {0, u"Ещё"_s}},
         {u"Анна: Начнём (Борис: ну да, конечно) Дальше"_s, u"Борис: ну да, конечно же"_s, u"Анна: Ещё"_s}},
        {"a hyphenated word counts twice", {{0, u"Начнём"_s}, {1, u"ок-ок да да"_s}, {0, u"Дальше"_s}},
         {u"Анна: Начнём"_s, u"Борис: ок-ок да да"_s, u"Анна: Дальше"_s}},
        {"a decomposed й does not split a word",
         {{0, u"Начнём"_s}, {1, u"и\u0306од и\u0306од"_s}, {0, u"Дальше"_s}},
         {u"Анна: Начнём (Борис: и\u0306од и\u0306од) Дальше"_s}},
        {"a single short line", {{1, u"Угу."_s}}, {u"Борис: Угу."_s}},
    };
    for (const RunCase &c : cases) {
        Transcript t;
        const QList<std::optional<Speaker>> people = {t.anna, t.boris, t.vera, t.owner};
        MeetingBuilder builder = t.meeting();
        double start = 0;
        for (const auto &[who, text] : c.lines) {
            builder.line(start, start + 1, text, who < 0 ? std::nullopt : people[who]);
            start += 1;
        }
        QStringList transcript;
        for (const UtteranceGroup &group : UtteranceGroup::build(t.lines(builder)))
            transcript.append(group.transcriptLine());
        EXPECT_EQ(transcript, c.transcript) << c.what;
    }
}

TEST(UtteranceGroupTest, ShortLineWordCountCountsRunsOfLettersAndNumbers)
{
    const QList<std::pair<QString, int>> cases = {
        {u"Ну, да."_s, 2},
        {u"ок-ок"_s, 2},
        {u"—"_s, 0},
        {QString(), 0},
        {u"2024 год"_s, 2},
        {u"и\u0306од"_s, 1},
        {u"е\u0308лка, ёлка"_s, 2},
        {u"\U0001F44D\U0001F3FD"_s, 0},
        {u"да\U0001F468\u200D\U0001F469\u200D\U0001F467нет"_s, 2},
    };
    for (const auto &[text, count] : cases)
        EXPECT_EQ(UtteranceGroup::shortLineWordCount(text), count) << text.toStdString();
}

struct BreakCase {
    const char *what;
    QString previous;
    double pause;
    bool breaks;
};

TEST(UtteranceGroupTest, ParagraphBreaksAtSentenceEnds)
{
    const QList<BreakCase> cases = {
        {"149 units", filler(149, u"."_s), 2, false},
        {"150 units after a 2 s pause", filler(150, u"."_s), 2, true},
        {"150 units after a 1 s pause", filler(150, u"."_s), 1, false},
        {"150 units after exactly 1.5 s", filler(150, u"."_s), 1.5, true},
        {"499 units without a pause", filler(499, u"."_s), 0, false},
        {"500 units without a pause", filler(500, u"."_s), 0, true},
        {"a comma never ends a sentence", filler(600, u","_s), 5, false},
        {"question mark inside a closing quote", filler(150, u"что?»"_s), 2, true},
        {"full stop inside a straight quote", filler(150, u".\""_s), 2, true},
        {"quote and space after a full stop", filler(150, u". »"_s), 2, true},
        {"exclamation mark", filler(150, u"!"_s), 2, true},
        {"ellipsis character", filler(150, u"\u2026"_s), 2, true},
        {"a word", filler(150, u"»"_s), 2, false},
        // 157 UTF-16 units but only 108 user-perceived characters: lengths count the units.
        {"length in UTF-16 units", QString(100, u'а') + u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s.repeated(7) + u"."_s, 2,
         true},
    };
    for (const BreakCase &c : cases) {
        Transcript t;
        MeetingBuilder builder = t.meeting();
        const QString next = filler(150, u"."_s);
        builder.line(0, 10, c.previous, t.anna).line(10 + c.pause, 20 + c.pause, next, t.anna);
        const QList<Part> withBreak = {Speech{c.previous}, ParagraphBreak{}, Speech{next}};
        const QList<Part> without = {Speech{c.previous}, Speech{next}};
        EXPECT_EQ(t.partsOfOneGroup(builder), c.breaks ? withBreak : without) << c.what;
    }
}

TEST(UtteranceGroupTest, ShouldBreakRule)
{
    using Rule = UtteranceGroup::ParagraphRule;
    EXPECT_EQ(Rule::sentenceEnds(), (QList<QChar>{u'.', u'!', u'?', QChar(0x2026)}));
    EXPECT_TRUE(Rule::shouldBreak(150, u"Конец.  \n"_s, 1.5));
    EXPECT_FALSE(Rule::shouldBreak(150, u" » \" "_s, 10));
    EXPECT_FALSE(Rule::shouldBreak(150, QString(), 10));
    EXPECT_FALSE(Rule::shouldBreak(499, u"Конец."_s, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(Rule::shouldBreak(500, u"Конец."_s, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(Rule::shouldBreak(149, u"Конец."_s, 10));
}

TEST(UtteranceGroupTest, LengthsCountEveryLineWithASeparator)
{
    // 100 + (49 + 1) reaches 150 at the third line; 100 + (48 + 1) does not.
    for (const auto &[second, breaks] : QList<std::pair<int, bool>>{{49, true}, {48, false}}) {
        Transcript t;
        MeetingBuilder builder = t.meeting();
        builder.line(0, 1, filler(100, u","_s), t.anna)
            .line(1, 2, filler(second, u"."_s), t.anna)
            .line(4, 5, filler(150, u"."_s), t.anna);
        EXPECT_EQ(t.partsOfOneGroup(builder).size(), breaks ? 4 : 3) << second;
    }
}

TEST(UtteranceGroupTest, PauseIsMeasuredFromTheGroupsOwnLastLine)
{
    Transcript t;
    MeetingBuilder builder = t.meeting();
    // Anna's first line ends at 10, Boris's remark at 11.4, Anna goes on at 11.6: 1.6 s after her own line.
    builder.line(0, 10, filler(150, u"."_s), t.anna).line(10.2, 11.4, u"Угу."_s, t.boris).line(11.6, 20, filler(150, u"."_s), t.anna);
    EXPECT_EQ(t.partsOfOneGroup(builder), (QList<Part>{Speech{filler(150, u"."_s)}, Interjection{u"Борис"_s, u"Угу."_s}, ParagraphBreak{},
                                              Speech{filler(150, u"."_s)}}));
}

TEST(UtteranceGroupTest, AShortLastParagraphJoinsTheOneBefore)
{
    Transcript t;
    MeetingBuilder builder = t.meeting();
    builder.line(0, 10, filler(200, u"."_s), t.anna)
        .line(12, 20, filler(200, u"."_s), t.anna)
        .line(22, 24, u"Хвост."_s, t.anna);
    EXPECT_EQ(t.partsOfOneGroup(builder),
              (QList<Part>{Speech{filler(200, u"."_s)}, ParagraphBreak{}, Speech{filler(200, u"."_s)}, Speech{u"Хвост."_s}}));
}

TEST(UtteranceGroupTest, TheShortTailLimitIs149Units)
{
    // The last paragraph's length counts its line plus one: 149 + 1 keeps the break, 148 + 1 does not.
    for (const auto &[units, kept] : QList<std::pair<int, bool>>{{149, true}, {148, false}}) {
        Transcript t;
        MeetingBuilder builder = t.meeting();
        builder.line(0, 10, filler(200, u"."_s), t.anna).line(12, 20, filler(units, u"."_s), t.anna);
        EXPECT_EQ(t.partsOfOneGroup(builder).size(), kept ? 3 : 2) << units;
    }
}

TEST(UtteranceGroupTest, EmptyTexts)
{
    Transcript t;
    MeetingBuilder builder = t.meeting();
    builder.line(0, 10, filler(200, u"."_s), t.anna)
        .line(15, 16, QString(), t.anna, {}, u"Исправлено."_s)     // no recognised text: no break before it
        .line(18, 19, u"Удалено исправлением."_s, t.anna, {}, QString()) // shown empty: no part, its break stays
        .line(20, 30, filler(150, u"."_s), t.anna);
    const QList<Utterance> lines = t.lines(builder);
    const QList<UtteranceGroup> groups = UtteranceGroup::build(lines);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].parts(), (QList<Part>{Speech{filler(200, u"."_s)}, Speech{u"Исправлено."_s}, ParagraphBreak{},
                                              Speech{filler(150, u"."_s)}}));
    EXPECT_EQ(groups[0].memberIDs(), idsOf(lines, {0, 1, 2, 3}));
    EXPECT_EQ(groups[0].end(), 30);

    // A group whose every shown text is empty keeps its members and has no parts.
    Transcript other;
    MeetingBuilder silent = other.meeting();
    silent.line(0, 1, u"  "_s, other.boris).line(1, 2, u"текст"_s, other.boris, {}, u" "_s);
    const QList<Utterance> silentLines = other.lines(silent);
    const QList<UtteranceGroup> silentGroups = UtteranceGroup::paragraphs(silentLines);
    ASSERT_EQ(silentGroups.size(), 1);
    EXPECT_TRUE(silentGroups[0].parts().isEmpty());
    EXPECT_EQ(silentGroups[0].memberIDs(), idsOf(silentLines, {0, 1}));
    EXPECT_EQ(silentGroups[0].transcriptLine(), u"Борис: "_s);
}

TEST(UtteranceGroupTest, TheLineTextFunctionChoosesWhatIsShown)
{
    Transcript t;
    MeetingBuilder builder = t.meeting();
    builder.line(0, 1, u"превет"_s, t.anna, {}, u"Привет."_s).line(1, 2, u"да"_s, t.boris, {}, u"Да."_s).line(2, 3, u"как дела"_s, t.anna);
    const QList<Utterance> lines = t.lines(builder);
    EXPECT_EQ(UtteranceGroup::build(lines).first().plainText(), u"Привет. (Борис: Да.) как дела"_s);
    const auto recognised = [](const Utterance &line) { return line.text(); };
    EXPECT_EQ(UtteranceGroup::build(lines, recognised).first().plainText(), u"превет (Борис: да) как дела"_s);
}

TEST(UtteranceGroupTest, ADeletedSpeakerReadsAsNone)
{
    Transcript t;
    MeetingBuilder builder = t.meeting();
    builder.line(0, 1, u"Начнём"_s, t.vera).line(1, 2, u"Дальше"_s);
    const QList<Utterance> lines = t.lines(builder);
    t.archive.context().remove(t.vera);
    t.archive.context().save();
    const QList<UtteranceGroup> groups = UtteranceGroup::build(lines);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_FALSE(groups[0].speaker());
    EXPECT_EQ(groups[0].transcriptLine(), u"?: Начнём Дальше"_s);
}

TEST(UtteranceGroupTest, SpeakerLabels)
{
    Transcript t;
    Speaker unnamed(QUuid::createUuid(), QString());
    t.archive.context().insert(unnamed);
    EXPECT_EQ(UtteranceGroup::speakerLabel(std::nullopt), u"?"_s);
    EXPECT_EQ(UtteranceGroup::speakerLabel(t.owner), u"Я"_s);
    EXPECT_EQ(UtteranceGroup::speakerLabel(t.anna), u"Анна"_s);
    EXPECT_EQ(UtteranceGroup::speakerLabel(unnamed), QString());
}

TEST(UtteranceGroupTest, JoinedText)
{
    const UtteranceGroup list(QUuid::createUuid(), std::nullopt, 0, 1,
                              {Speech{u"- пункт"_s}, ParagraphBreak{}, Speech{u"1) два"_s}}, {QUuid::createUuid()});
    EXPECT_EQ(list.joinedText(u"\n\n"_s), u"- пункт\n\n1\\) два"_s);
    EXPECT_EQ(list.plainText(), u"- пункт 1) два"_s);

    const UtteranceGroup plain(QUuid::createUuid(), std::nullopt, 0, 1, {Speech{u"a"_s}, ParagraphBreak{}, Speech{u"b"_s}},
                               {QUuid::createUuid()});
    EXPECT_EQ(plain.plainText(), u"a b"_s);
    EXPECT_EQ(plain.joinedText(u" | "_s), u"a | b"_s);

    // Breaks at either end add nothing; only a piece right after a separator is escaped.
    const UtteranceGroup mixed(QUuid::createUuid(), std::nullopt, 0, 1,
                               {ParagraphBreak{}, Speech{u"# a"_s}, Interjection{u"Я"_s, u"да"_s}, ParagraphBreak{},
                                Interjection{u"Борис"_s, u"ок"_s}, Speech{u"# b"_s}, ParagraphBreak{}, Speech{u"> c"_s},
                                ParagraphBreak{}},
                               {QUuid::createUuid()});
    EXPECT_EQ(mixed.joinedText(u"\n\n"_s), u"# a (Я: да)\n\n(Борис: ок) # b\n\n\\> c"_s);
    EXPECT_EQ(mixed.joinedText(u"\n"_s), u"# a (Я: да)\n(Борис: ок) # b\n\\> c"_s);
    EXPECT_EQ(UtteranceGroup(QUuid(), std::nullopt, 0, 0, {}, {}).joinedText(u"\n\n"_s), QString());
}

TEST(UtteranceGroupTest, EscapeMarkdownLineStart)
{
    const QList<std::pair<QString, QString>> cases = {
        {QString(), QString()},
        {u"-"_s, u"\\-"_s},
        {u"* звёздочка"_s, u"\\* звёздочка"_s},
        {u"+1"_s, u"\\+1"_s},
        {u"# заголовок"_s, u"\\# заголовок"_s},
        {u"> цитата"_s, u"\\> цитата"_s},
        {u"1. Итоги"_s, u"1\\. Итоги"_s},
        {u"12) второй"_s, u"12\\) второй"_s},
        {u"12"_s, u"12"_s},
        {u"1,5 часа"_s, u"1,5 часа"_s},
        {u"2024 год."_s, u"2024 год."_s},
        {u"½. половина"_s, u"½\\. половина"_s},
        {u"a1. b"_s, u"a1. b"_s},
        {u" - пробел"_s, u" - пробел"_s},
        {u"Обычный текст"_s, u"Обычный текст"_s},
    };
    for (const auto &[text, escaped] : cases)
        EXPECT_EQ(UtteranceGroup::escapeMarkdownLineStart(text), escaped) << text.toStdString();
}

TEST(UtteranceGroupTest, MeetingReadsAsPlainLinesAndMarkdownBlocks)
{
    const QString plan = u"У меня три вопроса по плану на квартал: сроки, бюджет и люди. Начну со сроков, "
                         u"потому что они сдвигаются уже второй месяц подряд и это всех беспокоит."_s;
    const QString budget = u"- Бюджет: мы просим ещё двадцать процентов на подрядчиков, иначе не успеем к релизу. "
                           u"Я подготовил расчёт и пришлю его всем сегодня вечером после встречи."_s;
    ASSERT_EQ(plan.size(), 150);

    QUuid meetingID;
    {
        Transcript t;
        Meeting meeting = t.meeting()
                              .line(75, 78, u"Начнём."_s, t.anna)
                              .line(78, 79, u"Да"_s, t.owner)
                              .line(79, 82, u"Первый пункт."_s, t.anna)
                              .line(83, 93, plan, t.boris)
                              .line(93.5, 94, u"Ага."_s, t.vera)
                              .line(95, 105, budget, t.boris)
                              .line(110, 112, u"Хорошо, спасибо."_s, t.anna)
                              .line(113, 114, u"Шум"_s)
                              .build();
        meetingID = meeting.id();
        t.archive.context().save();

        // Read back from the file through a store of its own.
        auto stored = t.archive.openAgain();
        std::optional<Meeting> reread = fetchById<Meeting>(stored->mainContext(), meetingID);
        ASSERT_TRUE(reread);
        QList<Utterance> lines = reread->utterances();
        std::stable_sort(lines.begin(), lines.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
        const QList<UtteranceGroup> groups = UtteranceGroup::paragraphs(lines);

        QStringList plainLines;
        QStringList blocks;
        QStringList untimed;
        for (const UtteranceGroup &group : groups) {
            plainLines.append(group.transcriptLine());
            blocks.append(group.markdownLine(true));
            untimed.append(group.markdownLine(false));
        }
        EXPECT_EQ(plainLines, (QStringList{u"Анна: Начнём. (Я: Да) Первый пункт."_s, u"Борис: "_s + plan + u" (Вера: Ага.) "_s + budget,
                                           u"Анна: Хорошо, спасибо."_s, u"?: Шум"_s}));
        EXPECT_EQ(blocks, (QStringList{u"**[01:15] Анна:** Начнём. (Я: Да) Первый пункт."_s,
                                       u"**[01:23] Борис:** "_s + plan + u" (Вера: Ага.)\n\n\\"_s + budget,
                                       u"**[01:50] Анна:** Хорошо, спасибо."_s, u"**[01:53] ?:** Шум"_s}));
        EXPECT_EQ(untimed.first(), u"**Анна:** Начнём. (Я: Да) Первый пункт."_s);
        EXPECT_EQ(groups[1].end(), 105);
        EXPECT_EQ(groups[1].memberIDs(), idsOf(lines, {3, 5}));
        EXPECT_EQ(groups[0].speaker()->id(), t.anna.id());
    }
}

} // namespace
