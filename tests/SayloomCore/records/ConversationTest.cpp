#include "RecordsTestSupport.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;
using Scope = Conversation::Scope;

namespace {

const QUuid person(u"6BA7B810-9DAD-11D1-80B4-00C04FD430C8"_s);

Date localTime(int year, int month, int day, int hour, int minute)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::systemTimeZone()));
}

} // namespace

TEST(Conversation, ScopeKeysReadBack)
{
    struct Case {
        QString key;
        Scope scope;
    };
    const Case cases[] = {
        {u""_s, Scope::all()},
        {u"person:6BA7B810-9DAD-11D1-80B4-00C04FD430C8"_s, Scope::person(person)},
        {u"person:6ba7b810-9dad-11d1-80b4-00c04fd430c8"_s, Scope::person(person)},
        {u"::person:6BA7B810-9DAD-11D1-80B4-00C04FD430C8"_s, Scope::person(person)},
        {u"meeting:6BA7B810-9DAD-11D1-80B4-00C04FD430C8"_s, Scope::meeting(person)},
        {u"project:6BA7B810-9DAD-11D1-80B4-00C04FD430C8"_s, Scope::project(person)},
        {u"Person:6BA7B810-9DAD-11D1-80B4-00C04FD430C8"_s, Scope::all()},
        {u"team:6BA7B810-9DAD-11D1-80B4-00C04FD430C8"_s, Scope::all()},
        {u"person:6BA7B810-9DAD-11D1-80B4-00C04FD430C8:more"_s, Scope::all()},
        {u"person::6BA7B810-9DAD-11D1-80B4-00C04FD430C8"_s, Scope::all()},
        {u"person:{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}"_s, Scope::all()},
        {u"person:"_s, Scope::all()},
        {u"day:"_s, Scope::all()},
        {u":person"_s, Scope::all()},
        {u"person"_s, Scope::all()},
        {u"day:17.12.2026"_s, Scope::all()},
        {u"day:2026-13-01"_s, Scope::all()},
        {u"day:2026-12-17"_s, Scope::Day{localTime(2026, 12, 17, 0, 0)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(Conversation::parseScopeKey(c.key), c.scope);
    }
    EXPECT_EQ(Conversation::scopeKey(Conversation::parseScopeKey(u"person:6ba7b810-9dad-11d1-80b4-00c04fd430c8"_s)),
              u"person:6BA7B810-9DAD-11D1-80B4-00C04FD430C8"_s);
    EXPECT_EQ(Conversation::scopeKey(Scope::all()), u""_s);
}

TEST(Conversation, DayScopeIsTheLocalCalendarDay)
{
    Scope morning = Scope::forDay(localTime(2026, 3, 5, 0, 0));
    Scope evening = Scope::forDay(localTime(2026, 3, 5, 23, 59));
    EXPECT_EQ(morning, evening);
    EXPECT_EQ(Conversation::scopeKey(morning), u"day:2026-03-05"_s);
    EXPECT_EQ(Conversation::scopeKey(Scope{Scope::Day{localTime(2026, 3, 5, 23, 59)}}), u"day:2026-03-05"_s);
    EXPECT_EQ(Conversation::parseScopeKey(u"day:2026-03-05"_s), morning);
    EXPECT_EQ(qHash(morning), qHash(evening));

    Conversation chat(morning, u"5 марта"_s);
    EXPECT_EQ(chat.scopeRaw(), u"day:2026-03-05"_s);
    EXPECT_EQ(chat.scopeTitle(), u"5 марта"_s);
    EXPECT_EQ(chat.scope(), morning);
    EXPECT_EQ(chat.title(), Conversation::defaultTitle);

    chat.setScopeRaw(u"garbage:key"_s);
    EXPECT_EQ(chat.scope(), Scope::all());
    EXPECT_EQ(chat.scopeRaw(), u"garbage:key"_s);
}

TEST(Conversation, TouchNamesTheChatAfterItsFirstQuestion)
{
    Conversation chat(QUuid::createUuid(), Conversation::defaultTitle, Date(1), Date(1));
    chat.touch();
    EXPECT_GT(chat.updatedAt(), Date(1));
    EXPECT_EQ(chat.title(), u"Новый чат"_s);
    chat.setUpdatedAt(Date(1));
    chat.touch(u" \n\t "_s);
    EXPECT_GT(chat.updatedAt(), Date(1));
    EXPECT_EQ(chat.title(), u"Новый чат"_s);

    QString hundred;
    for (int i = 0; i < 100; ++i)
        hundred += QChar(u'а' + i % 32);
    chat.touch(u"   "_s + hundred + u"  \n"_s);
    EXPECT_EQ(chat.title(), hundred.left(60));
    chat.touch(u"Другой вопрос"_s);
    EXPECT_EQ(chat.title(), hundred.left(60));

    // Characters as the user sees them: a letter with a combining mark and an emoji sequence.
    Conversation empty(QUuid::createUuid(), u""_s);
    QString combined;
    for (int i = 0; i < 59; ++i)
        combined += u"е\u0301"_s;
    combined += u"👩‍💻"_s + u"хвост"_s;
    empty.touch(combined);
    EXPECT_EQ(empty.title(), combined.left(59 * 2) + u"👩‍💻"_s);

    Conversation named(QUuid::createUuid(), u"Мой чат"_s);
    named.touch(u"Вопрос"_s);
    EXPECT_EQ(named.title(), u"Мой чат"_s);
}

TEST(Conversation, OrderedTurnsAreStableByTime)
{
    Conversation chat;
    ChatTurn late(QUuid::createUuid(), u"assistant"_s, u"ответ"_s, Date(30));
    ChatTurn early(QUuid::createUuid(), u"user"_s, u"вопрос"_s, Date(10));
    ChatTurn tieA(QUuid::createUuid(), u"user"_s, u"a"_s, Date(20));
    ChatTurn tieB(QUuid::createUuid(), u"user"_s, u"b"_s, Date(20));
    for (ChatTurn *turn : {&late, &early, &tieA, &tieB})
        turn->setConversation(chat);
    QList<ChatTurn> turns = chat.turns();
    QList<ChatTurn> ordered = chat.orderedTurns();
    ASSERT_EQ(ordered.size(), 4);
    EXPECT_EQ(ordered.first(), early);
    EXPECT_EQ(ordered.last(), late);
    EXPECT_EQ(turns.indexOf(ordered[1]) < turns.indexOf(ordered[2]), true);   // ties keep their order
    EXPECT_EQ(chat.turns(), turns);   // the relationship itself is not reordered
    EXPECT_TRUE(early.isUser());
    EXPECT_FALSE(late.isUser());
    EXPECT_FALSE(ChatTurn(u"User"_s, u"x"_s).isUser());
}

TEST(ChatTurn, TypedBlobs)
{
    ChatTurn turn(u"assistant"_s, u"ответ"_s);
    EXPECT_TRUE(turn.sources().isEmpty());
    turn.setSources({});
    EXPECT_FALSE(turn.sourcesBlob().has_value());

    const QUuid meeting = QUuid(u"6ba7b810-9dad-11d1-80b4-00c04fd430c8"_s);
    turn.setSources({SourceRef{meeting, u"Планёрка"_s, std::nullopt}, SourceRef{meeting, u"С датой"_s, Date(978307200 + 1.5)}});
    std::string stored = turn.sourcesBlob()->toStdString();
    EXPECT_NE(stored.find("\"meetingID\":\"6BA7B810-9DAD-11D1-80B4-00C04FD430C8\""), std::string::npos);
    EXPECT_NE(stored.find("\"date\":1.5"), std::string::npos);
    EXPECT_EQ(stored.find("null"), std::string::npos);
    EXPECT_EQ(stored.find("\": "), std::string::npos);   // compact
    EXPECT_EQ(stored.find(", "), std::string::npos);
    QList<SourceRef> read = turn.sources();
    ASSERT_EQ(read.size(), 2);
    EXPECT_FALSE(read[0].date.has_value());
    EXPECT_EQ(read[1].date, Date(978307200 + 1.5));
    EXPECT_EQ(read[1].meetingID, meeting);

    struct Case {
        const char *blob;
        int sources;
    };
    const Case cases[] = {
        {"not json", 0},
        {"{\"meetingID\":\"6BA7B810-9DAD-11D1-80B4-00C04FD430C8\",\"title\":\"x\"}", 0},
        {"[{\"title\":\"x\"}]", 0},
        {"[{\"meetingID\":\"nope\",\"title\":\"x\"}]", 0},
        {"[{\"meetingID\":\"6BA7B810-9DAD-11D1-80B4-00C04FD430C8\",\"title\":\"x\",\"date\":\"вчера\"}]", 0},
        {"[{\"meetingID\":\"6ba7b810-9dad-11d1-80b4-00c04fd430c8\",\"title\":\"x\",\"extra\":1,\"date\":null}]", 1},
        {"[{\"meetingID\":\"6BA7B810-9DAD-11D1-80B4-00C04FD430C8\",\"title\":\"x\"},{\"title\":\"y\"}]", 0},
        {"[]", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.blob);
        EXPECT_EQ(ChatTurn::decodeSources(QByteArray(c.blob)).size(), c.sources);
    }
    // An unreadable blob stays stored until the view is written again.
    turn.setSourcesBlob(QByteArray("oops"));
    EXPECT_TRUE(turn.sources().isEmpty());
    EXPECT_EQ(turn.sourcesBlob(), QByteArray("oops"));
    EXPECT_FALSE(ChatTurn::encodeSources({SourceRef{meeting, u"x"_s, Date(std::numeric_limits<double>::infinity())}}));

    turn.setFollowUps({u"А сроки?"_s, u"Кто отвечает?"_s});
    EXPECT_EQ(turn.followUps(), (QStringList{u"А сроки?"_s, u"Кто отвечает?"_s}));
    turn.setFollowUps({});
    EXPECT_FALSE(turn.followUpsBlob().has_value());
    turn.setFollowUpsBlob(QByteArray("[1,2]"));
    EXPECT_TRUE(turn.followUps().isEmpty());
}

TEST(ChatTurn, Provenance)
{
    ChatTurn turn(u"assistant"_s, u"ответ"_s);
    EXPECT_FALSE(turn.provenance().has_value());
    ChatProvenance digest{u"codex"_s, u"gpt-5"_s, false, true, u"sig"_s};
    turn.setProvenance(digest);
    EXPECT_EQ(turn.provenance(), digest);
    ChatProvenance plain{u"api"_s, u"m"_s, true, std::nullopt, std::nullopt};
    turn.setProvenance(plain);
    EXPECT_EQ(turn.provenance(), plain);
    EXPECT_EQ(turn.provenanceBlob()->toStdString().find("digest"), std::string::npos);
    turn.setProvenance(std::nullopt);
    EXPECT_FALSE(turn.provenanceBlob().has_value());

    turn.setProvenanceBlob(QByteArray("{\"backend\":\"api\",\"model\":\"m\"}"));   // no "agentic"
    EXPECT_FALSE(turn.provenance().has_value());
    turn.setProvenanceBlob(QByteArray("{\"backend\":\"api\",\"model\":\"m\",\"agentic\":\"yes\"}"));
    EXPECT_FALSE(turn.provenance().has_value());

    struct Case {
        QString backend;
        QString label;
        QString icon;
        bool cli;
    };
    const Case cases[] = {
        {u"claudeCode"_s, u"Claude CLI"_s, u"terminal"_s, true},
        {u"codex"_s, u"Codex CLI"_s, u"terminal"_s, true},
        {u"api"_s, u"API"_s, u"cloud"_s, false},
        {u"ollama"_s, u"CLI"_s, u"terminal"_s, true},
    };
    for (const Case &c : cases) {
        ChatProvenance p{c.backend, u"m"_s, false, std::nullopt, std::nullopt};
        EXPECT_EQ(p.backendLabel(), c.label);
        EXPECT_EQ(p.backendIcon(), c.icon);
        EXPECT_EQ(p.isCLI(), c.cli);
    }
    EXPECT_EQ((ChatProvenance{u"api"_s, u"m"_s, true, std::nullopt, std::nullopt}).modeLabel(), u"поиск по архиву"_s);
    EXPECT_EQ((ChatProvenance{u"api"_s, u"m"_s, false, std::nullopt, std::nullopt}).modeLabel(), u"по подобранным встречам"_s);
    EXPECT_EQ((ChatProvenance{u"api"_s, u"m"_s, true, std::nullopt, std::nullopt}).modeIcon(), u"magnifyingglass"_s);
    EXPECT_EQ((ChatProvenance{u"api"_s, u"m"_s, false, std::nullopt, std::nullopt}).modeIcon(), u"list.bullet"_s);
}
