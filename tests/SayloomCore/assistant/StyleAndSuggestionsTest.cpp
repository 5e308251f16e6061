#include "assistant/AssistantStyle.h"
#include "assistant/AssistantSuggestions.h"
#include "settings/AppSettings.h"
#include "settings/LanguageModelSettings.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;
using namespace sayloom;
using Style = AssistantStyle;

TEST(AssistantStyle, InstructionJoins)
{
    const QString brief = u"Отвечай максимально кратко — по сути, в нескольких предложениях, без развёрнутых разборов, если "
                          u"пользователь явно не просит подробностей."_s;
    const QString detailed = u"Отвечай развёрнуто и подробно: разбирай детали и приводи обоснования, не ограничивайся короткой выжимкой."_s;
    const QString direct = u"Тон — прямой и по делу, без смягчающих оговорок и лишней вежливости."_s;
    const QString friendly = u"Тон — дружелюбный и тёплый, но без фамильярности."_s;
    const QString russian = u"Отвечай всегда на русском языке, даже если вопрос или записи на другом языке."_s;
    const QString english = u"Always answer in English, even when the question or the transcripts are in Russian."_s;
    struct Case {
        Style style;
        std::optional<QString> instructions;
    };
    const Case cases[] = {
        {Style{}, Style::assessmentsInstruction},
        {Style{false, Style::Length::autoLength, Style::Tone::neutral, Style::Language::autoLanguage, QString()}, std::nullopt},
        {Style{false, Style::Length::autoLength, Style::Tone::neutral, Style::Language::autoLanguage, u" \n\t"_s}, std::nullopt},
        {Style{false, Style::Length::brief, Style::Tone::direct, Style::Language::russian, u"  Без эмодзи. "_s},
         brief + u' ' + direct + u' ' + russian + u" Без эмодзи."_s},
        {Style{true, Style::Length::detailed, Style::Tone::friendly, Style::Language::english, u"Пиши списком"_s},
         Style::assessmentsInstruction + u' ' + detailed + u' ' + friendly + u' ' + english + u" Пиши списком"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.style.instructions(), c.instructions);
    EXPECT_TRUE(Style::assessmentsInstruction.startsWith(u"Можно давать обоснованные выводы и оценки"_s));
    EXPECT_TRUE(Style::assessmentsInstruction.endsWith(u"— отвечай по существу."_s));
    Style plain;
    plain.assessments = false;
    EXPECT_EQ(plain.instructionParts(), QStringList{});
}

TEST(AssistantStyle, ReadFromTheSettings)
{
    SettingsStore &store = AppSettings::store();
    for (const QString &key : {AppSettings::assistantStyleAssessmentsKey, AppSettings::assistantStyleLengthKey,
                               AppSettings::assistantStyleToneKey, AppSettings::assistantStyleLanguageKey,
                               AppSettings::assistantStyleNoteKey})
        store.removeObject(key);
    EXPECT_EQ(AppSettings::assistantStyle().instructions(), Style::assessmentsInstruction);
    store.setObject(AppSettings::assistantStyleLengthKey, u"short"_s);
    EXPECT_EQ(AppSettings::assistantStyle().length, Style::Length::autoLength);
    EXPECT_EQ(AppSettings::assistantStyle().instructions(), Style::assessmentsInstruction);
    store.removeObject(AppSettings::assistantStyleLengthKey);
}

TEST(AssistantSuggestions, DeckWindows)
{
    using AssistantSuggestions::Deck;
    const auto positions = [](Deck deck, qint64 seed, qsizetype count) {
        QList<qsizetype> result;
        for (const QString &question : AssistantSuggestions::suggestions(deck, seed, count))
            result.append(AssistantSuggestions::all(deck).indexOf(question));
        return result;
    };
    EXPECT_EQ(AssistantSuggestions::all(Deck::archive).size(), 18);
    EXPECT_EQ(AssistantSuggestions::all(Deck::dashboard).size(), 16);
    EXPECT_EQ(AssistantSuggestions::all(Deck::person).size(), 12);
    EXPECT_EQ(AssistantSuggestions::all(Deck::meeting).size(), 14);
    EXPECT_EQ(AssistantSuggestions::all(Deck::project).size(), 12);
    EXPECT_EQ(positions(Deck::archive, 0, 4), (QList<qsizetype>{0, 1, 2, 3}));
    EXPECT_EQ(positions(Deck::archive, 17, 4), (QList<qsizetype>{17, 0, 1, 2}));
    EXPECT_EQ(positions(Deck::archive, 18, 4), (QList<qsizetype>{0, 1, 2, 3}));
    EXPECT_EQ(positions(Deck::person, 13, 4), (QList<qsizetype>{1, 2, 3, 4}));
    EXPECT_EQ(positions(Deck::meeting, -1, 4), (QList<qsizetype>{13, 0, 1, 2}));
    EXPECT_EQ(positions(Deck::meeting, -15, 2), (QList<qsizetype>{13, 0}));
    EXPECT_EQ(positions(Deck::project, std::numeric_limits<qint64>::min(), 1).size(), 1);
    EXPECT_TRUE(AssistantSuggestions::suggestions(Deck::archive, 5, 0).isEmpty());
    EXPECT_EQ(AssistantSuggestions::suggestions(Deck::project, 7, 12), AssistantSuggestions::all(Deck::project));
    EXPECT_EQ(AssistantSuggestions::suggestions(Deck::project, 7, 40), AssistantSuggestions::all(Deck::project));
    EXPECT_EQ(AssistantSuggestions::suggestions(Deck::archive, 0).first(), u"О чём говорили на последней встрече?"_s);
    EXPECT_EQ(AssistantSuggestions::all(Deck::dashboard).last(), u"Что я пропустил, пока был занят?"_s);
}
