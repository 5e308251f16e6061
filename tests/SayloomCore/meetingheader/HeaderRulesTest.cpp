// The meeting header's pure rules: words, tiers, tallies, orderings and texts.

#include "ArchiveFixture.h"
#include "TestSupport.h"

#include "editing/UtteranceGroup.h"
#include "meetingheader/DerivedTextEditing.h"
#include "meetingheader/HeaderTexts.h"
#include "meetingheader/MeetingPageOrderings.h"
#include "meetingheader/MeetingPageTallies.h"
#include "records/Records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

UtteranceGroup block(const std::optional<Speaker> &speaker, QList<QUuid> members = {QUuid::createUuid()})
{
    return UtteranceGroup(QUuid::createUuid(), speaker, 0, 1, {}, std::move(members));
}

QStringList namesIn(const QList<Speaker> &speakers)
{
    QStringList names;
    for (const Speaker &speaker : speakers)
        names.append(speaker.name());
    return names;
}

} // namespace

TEST(HeaderRules, PluralOfLines)
{
    const QList<std::pair<qint64, QString>> cases = {
        {1, u"реплика"_s},  {21, u"реплика"_s},  {101, u"реплика"_s}, {2, u"реплики"_s},  {3, u"реплики"_s},
        {4, u"реплики"_s},  {22, u"реплики"_s},  {104, u"реплики"_s}, {5, u"реплик"_s},   {11, u"реплик"_s},
        {12, u"реплик"_s},  {13, u"реплик"_s},   {14, u"реплик"_s},   {20, u"реплик"_s},  {111, u"реплик"_s},
        {112, u"реплик"_s}, {0, u"реплик"_s},
    };
    for (const auto &[count, word] : cases)
        EXPECT_EQ(BulkEditTexts::linesWord(count), word) << count;
}

TEST(HeaderRules, DialogTextsCountBlocksAndQuoteTheTargetAsStored)
{
    const BulkDelete deletion{QUuid::createUuid(), QList<QUuid>(40, QUuid()), 3};
    const ConfirmationTexts deleteTexts = BulkEditTexts::forDelete(deletion);
    EXPECT_EQ(deleteTexts.title, u"Удалить 3 реплики из транскрипта?"_s);
    EXPECT_EQ(deleteTexts.confirm, u"Удалить"_s);
    EXPECT_TRUE(deleteTexts.destructive);

    const BulkReassign reassign{QUuid::createUuid(), {}, QUuid::createUuid(), u"Анна «А.»"_s, 2};
    const ConfirmationTexts reassignTexts = BulkEditTexts::forReassign(reassign);
    EXPECT_EQ(reassignTexts.title, u"Перенести реплики 2 участников к «Анна «А.»»?"_s);
    EXPECT_TRUE(reassignTexts.message.startsWith(u"Выбраны реплики разных голосов. Все они станут репликами «Анна «А.»», и голос"_s));
    EXPECT_EQ(reassignTexts.confirm, u"Перенести"_s);

    const NamingTarget naming{QUuid::createUuid(), {}, true, 4};
    EXPECT_EQ(BulkEditTexts::forNaming(naming).title, u"Отдать реплики 4 участников одному новому участнику?"_s);
    EXPECT_EQ(BulkEditTexts::forNaming(naming).confirm, u"Продолжить"_s);
}

TEST(HeaderRules, HeaderTierByWidth)
{
    const QList<std::pair<double, HeaderTier>> cases = {
        {0, HeaderTier::wide},      {-5, HeaderTier::wide},       {notANumber, HeaderTier::wide},
        {1, HeaderTier::stacked},   {469.9, HeaderTier::stacked}, {470, HeaderTier::compact},
        {639.9, HeaderTier::compact}, {640, HeaderTier::wide},    {2000, HeaderTier::wide},
    };
    for (const auto &[width, tier] : cases)
        EXPECT_EQ(headerTierForWidth(width), tier) << width;
}

TEST(HeaderRules, OutageDuration)
{
    const QList<std::pair<double, QString>> cases = {
        {0, u"0 сек"_s},   {0.5, u"1 сек"_s},  {59.4, u"59 сек"_s}, {59.6, u"60 сек"_s}, {60, u"1 мин"_s},
        {89, u"1 мин"_s},  {90, u"2 мин"_s},   {150, u"3 мин"_s},   {notANumber, u"0 сек"_s},
        {std::numeric_limits<double>::infinity(), u"0 сек"_s},   {-3, u"0 сек"_s},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(MeetingPageTallies::outageDurationText(seconds), text) << seconds;
    // A huge gap is clamped rather than overflowing the conversion.
    EXPECT_TRUE(MeetingPageTallies::outageDurationText(1e300).endsWith(u" мин"_s));
}

TEST(HeaderRules, DoubtTintsChipsAndExplanations)
{
    using RecognitionChips::Tint;
    EXPECT_EQ(RecognitionChips::doubtTint(0.2f), Tint::red);
    EXPECT_EQ(RecognitionChips::doubtTint(0.1f), Tint::orange);
    EXPECT_EQ(RecognitionChips::doubtTint(0.0999f), Tint::yellow);
    EXPECT_EQ(RecognitionChips::doubtTint(std::numeric_limits<float>::quiet_NaN()), Tint::yellow);

    EXPECT_EQ(RecognitionChips::confidenceExplanation(0.25f, RecognitionConfidence::medium),
              u"Голос совпал, но не идеально — проверьте, тот ли это участник. Расстояние 0.250 (чем меньше, тем точнее)."_s);
    EXPECT_EQ(RecognitionChips::confidenceExplanation(std::nullopt, RecognitionConfidence::high),
              u"Голос уверенно совпал с сохранённым отпечатком."_s);
    EXPECT_EQ(RecognitionChips::doubtTooltip(QString()).left(46), u"Голос в этой реплике ближе к участнику «», чем"_s);

    EXPECT_EQ(RecognitionChips::similarity(VoiceSimilarity::veryClose), (RecognitionChips::Chip{u"почти неотличимы"_s, Tint::green}));
    EXPECT_EQ(RecognitionChips::similarity(VoiceSimilarity::somewhat).text, u"заметно похожи"_s);
    EXPECT_EQ(RecognitionChips::confidence(RecognitionConfidence::low), (RecognitionChips::Chip{u"слабо"_s, Tint::secondary}));
}

TEST(HeaderRules, EditorHeightSaveRuleAndOverflow)
{
    EXPECT_EQ(DerivedTextEditorRules::editorHeight(QString()), 160);
    EXPECT_EQ(DerivedTextEditorRules::editorHeight(QString(u"строка\n"_s).repeated(23)), 420);
    EXPECT_EQ(DerivedTextEditorRules::editorHeight(QString(2000, u'ж')), 420);
    EXPECT_EQ(DerivedTextEditorRules::editorHeight(QString(u"a\n"_s).repeated(9)), (10 * 18) + 16);

    EXPECT_FALSE(DerivedTextEditorRules::canSave(u" \n\t"_s, false));
    EXPECT_TRUE(DerivedTextEditorRules::canSave(u" \n\t"_s, true));
    EXPECT_TRUE(DerivedTextEditorRules::canSave(u" итог "_s, false));

    EXPECT_FALSE(ExpandableBodyRules::isOverflowing(151, 150));
    EXPECT_TRUE(ExpandableBodyRules::isOverflowing(152, 150));
}

TEST(HeaderRules, TalliesOfBlocksAndWords)
{
    ArchiveFixture archive;
    const Speaker a = archive.speaker(u"А"_s);
    const Speaker b = archive.speaker(u"Б"_s);
    const Speaker c = archive.speaker(u"В"_s);
    const QList<UtteranceGroup> blocks = {block(a), block(b), block(std::nullopt), block(a), block(c), block(b)};

    const QHash<QUuid, int> order = MeetingPageTallies::speakerFirstAppearanceOrder(blocks);
    EXPECT_EQ(order, (QHash<QUuid, int>{{a.id(), 0}, {b.id(), 1}, {c.id(), 2}}));
    EXPECT_EQ(MeetingPageTallies::blockCountsBySpeaker(blocks), (QHash<QUuid, int>{{a.id(), 2}, {b.id(), 2}, {c.id(), 1}}));

    const QList<UtteranceGroup> selected = {block(a), block(a), block(b)};
    EXPECT_EQ(MeetingPageTallies::distinctVoiceCount(selected, b.id()), 1);
    EXPECT_EQ(MeetingPageTallies::distinctVoiceCount(selected), 2);
    EXPECT_EQ(MeetingPageTallies::distinctVoiceCount(selected, c.id()), 2);

    const QList<std::pair<QString, int>> words = {
        {u"   два  слова   "_s, 2}, {u"слово,"_s, 1}, {u" \n \u2028 "_s, 0}, {QString(), 0}, {u"раз\nдва\tтри"_s, 3}};
    for (const auto &[text, count] : words)
        EXPECT_EQ(MeetingPageTallies::wordCount(text), count) << text.toStdString();

    Utterance first(QUuid::createUuid(), 0, 1, u"раз два"_s, u"один только исправленный текст"_s, a);
    Utterance second(QUuid::createUuid(), 1, 2, u"три"_s, std::nullopt, a);
    Utterance unattributed(QUuid::createUuid(), 2, 3, u"ничей текст"_s);
    EXPECT_EQ(MeetingPageTallies::wordCountsBySpeaker({first, second, unattributed}), (QHash<QUuid, int>{{a.id(), 3}}));

    const QHash<QString, int> firstWins = dictionaryKeepingFirst<QString, int>({{u"k"_s, 1}, {u"k"_s, 2}, {u"m"_s, 3}});
    EXPECT_EQ(firstWins, (QHash<QString, int>{{u"k"_s, 1}, {u"m"_s, 3}}));
}

TEST(HeaderRules, OrderingsAreStableAndFollowTheirKeys)
{
    ArchiveFixture archive;
    // Names equal up to letter case keep their order; «ё» sorts among the Russian letters.
    QList<Speaker> byName = {archive.speaker(u"борис"_s), archive.speaker(u"Алла"_s), archive.speaker(u"Борис"_s),
                             archive.speaker(u"Ёжик"_s), archive.speaker(u"Яна"_s), archive.speaker(u"Евгений"_s)};
    MeetingPageOrderings::sortSpeakersByName(byName);
    EXPECT_EQ(namesIn(byName), (QStringList{u"Алла"_s, u"борис"_s, u"Борис"_s, u"Евгений"_s, u"Ёжик"_s, u"Яна"_s}));

    Speaker slotted = archive.speaker(u"слот"_s);
    slotted.setColorIndex(5);
    Speaker outside = archive.speaker(u"вне"_s);
    outside.setColorIndex(32);
    Speaker negative = archive.speaker(u"минус"_s);
    negative.setColorIndex(-1);
    Speaker silent = archive.speaker(u"молчит"_s);
    QList<Speaker> forColours = {silent, negative, outside, slotted};
    MeetingPageOrderings::sortParticipantsForColours(forColours, {{outside.id(), 1}, {negative.id(), 0}, {slotted.id(), 7}});
    EXPECT_EQ(namesIn(forColours), (QStringList{u"слот"_s, u"минус"_s, u"вне"_s, u"молчит"_s}));

    Speaker quietA = archive.speaker(u"тихий А"_s);
    Speaker quietB = archive.speaker(u"тихий Б"_s);
    quietA.setId(fixedUuid(2));
    quietB.setId(fixedUuid(1));
    Speaker talker = archive.speaker(u"говорун"_s);
    QList<Speaker> byWords = {quietA, talker, quietB};
    MeetingPageOrderings::sortParticipantsByWords(byWords, {{talker.id(), 12}});
    EXPECT_EQ(namesIn(byWords), (QStringList{u"говорун"_s, u"тихий Б"_s, u"тихий А"_s}));

    QList<Utterance> lines = {Utterance(fixedUuid(1), 5, 6, u"a"_s), Utterance(fixedUuid(2), 0, 3, u"b"_s),
                              Utterance(fixedUuid(3), 2, 1, u"c"_s), Utterance(fixedUuid(4), 7, 8, u"d"_s)};
    MeetingPageOrderings::sortLinesByLength(lines);
    QStringList texts;
    for (const Utterance &line : lines)
        texts.append(line.text());
    EXPECT_EQ(texts, (QStringList{u"b"_s, u"a"_s, u"d"_s, u"c"_s}));
    MeetingPageOrderings::sortLinesByStart(lines);
    EXPECT_EQ(lines.first().text(), u"b"_s);

    struct Option {
        QString name;
        int tag;
    };
    QList<Option> options = {{u"яков"_s, 0}, {u"Анна"_s, 1}, {u"анна"_s, 2}};
    MeetingPageOrderings::sortOptionsByName(options);
    EXPECT_EQ(options[0].tag, 1);
    EXPECT_EQ(options[1].tag, 2);
    EXPECT_EQ(options[2].tag, 0);

    QList<QUuid> ids = {fixedUuid(3), fixedUuid(1), fixedUuid(2)};
    MeetingPageOrderings::sortIDs(ids);
    EXPECT_EQ(ids, (QList<QUuid>{fixedUuid(1), fixedUuid(2), fixedUuid(3)}));
}

TEST(HeaderRules, SpeakerFilterValues)
{
    ArchiveFixture archive;
    Speaker owner = archive.speaker(u"Иван"_s);
    owner.setIsLocalUser(true);
    owner.setIsNamed(true);
    Speaker named = archive.speaker(u"Ольга"_s);
    named.setIsNamed(true);
    Speaker first = archive.speaker(u"Собеседник 1"_s);
    first.setIsNamed(false);
    Speaker second = archive.speaker(u"Собеседник 2"_s);
    second.setIsNamed(false);
    const QList<Speaker> participants = {owner, named, first, second};
    const QUuid stranger = QUuid::createUuid();

    struct Case {
        QSet<QUuid> selection;
        QString title;
        bool all;
        bool unnamed;
    };
    const QList<Case> cases = {
        {{}, u"Все"_s, true, false},
        {{stranger}, u"Все"_s, true, false},
        {{owner.id()}, u"Я"_s, false, false},
        {{named.id(), stranger}, u"Ольга"_s, false, false},
        {{first.id(), second.id()}, u"Выбрано: 2"_s, false, true},
        {{first.id(), second.id(), named.id()}, u"Выбрано: 3"_s, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SpeakerFilter::buttonTitle(c.selection, participants), c.title);
        EXPECT_EQ(SpeakerFilter::allChecked(c.selection, participants), c.all) << c.title.toStdString();
        EXPECT_EQ(SpeakerFilter::unnamedChecked(c.selection, participants), c.unnamed) << c.title.toStdString();
    }
    EXPECT_EQ(SpeakerFilter::toggled({first.id()}, first.id()), QSet<QUuid>());
    EXPECT_EQ(SpeakerFilter::toggled({first.id()}, named.id()), (QSet<QUuid>{first.id(), named.id()}));
    EXPECT_TRUE(SpeakerFilter::unnamedIDs({owner, named}).isEmpty());
}
