#include "assistant/Conversation.h"

#include "assistant/ChatTurn.h"
#include "foundation/UnicodeText.h"
#include "foundation/UuidText.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

constexpr int titleLength = 60;
const QString dayKeyPattern = u"yyyy-MM-dd"_s;

// Cuts at the first colon after the first non-empty piece (leading colons are skipped); the rest,
// colons included, is the second piece when it is not empty.
QStringList twoPieces(const QString &key)
{
    qsizetype start = 0;
    while (start < key.size() && key[start] == u':')
        ++start;
    if (start == key.size())
        return {};
    qsizetype colon = key.indexOf(u':', start);
    if (colon < 0)
        return {key.mid(start)};
    QString first = key.mid(start, colon - start);
    QString rest = key.mid(colon + 1);
    if (rest.isEmpty())
        return {first};
    return {first, rest};
}

} // namespace

const EntitySchema &Conversation::schemaMetadata()
{
    static const EntitySchema schema = EntitySchema::Builder(u"Conversation"_s)
                                           .attribute(Id, u"id"_s, PropertyType::Uuid)
                                           .attribute(Title, u"title"_s, PropertyType::Text)
                                           .attribute(CreatedAt, u"createdAt"_s, PropertyType::Date)
                                           .attribute(UpdatedAt, u"updatedAt"_s, PropertyType::Date)
                                           .toMany(Turns, u"turns"_s, &ChatTurn::schemaMetadata,
                                                   Relationship{DeleteRule::Cascade, u"conversation"_s})
                                           .attribute(ScopeRaw, u"scopeRaw"_s, PropertyType::Text, Value(u""_s))
                                           .attribute(ScopeTitle, u"scopeTitle"_s, PropertyType::Text, Value(u""_s))
                                           .build();
    return schema;
}

Conversation::Scope Conversation::Scope::forDay(Date instant, const QTimeZone &zone)
{
    QDate day = instant.toDateTime().toTimeZone(zone).date();
    return Scope{Day{Date::fromDateTime(day.startOfDay(zone))}};
}

QString Conversation::scopeKey(const Scope &scope)
{
    struct Visitor {
        QString operator()(const Scope::All &) const { return u""_s; }
        QString operator()(const Scope::Person &person) const { return u"person:"_s + uuidText(person.id); }
        QString operator()(const Scope::Meeting &meeting) const { return u"meeting:"_s + uuidText(meeting.id); }
        QString operator()(const Scope::Project &project) const { return u"project:"_s + uuidText(project.id); }
        QString operator()(const Scope::Day &day) const
        {
            QDate local = day.start.toDateTime().toTimeZone(QTimeZone::systemTimeZone()).date();
            return u"day:"_s + local.toString(dayKeyPattern);
        }
    };
    return std::visit(Visitor{}, scope.value);
}

Conversation::Scope Conversation::parseScopeKey(const QString &key)
{
    const QStringList pieces = twoPieces(key);
    if (pieces.size() != 2)
        return Scope::all();
    const QString &kind = pieces[0];
    if (kind == u"day") {
        QDate day = QDate::fromString(pieces[1], dayKeyPattern);
        if (!day.isValid() || day.toString(dayKeyPattern) != pieces[1])
            return Scope::all();
        return Scope{Scope::Day{Date::fromDateTime(day.startOfDay(QTimeZone::systemTimeZone()))}};
    }
    std::optional<QUuid> id = uuidFromText(pieces[1]);
    if (!id || pieces[1].size() != 36)
        return Scope::all();
    if (kind == u"person")
        return Scope::person(*id);
    if (kind == u"meeting")
        return Scope::meeting(*id);
    if (kind == u"project")
        return Scope::project(*id);
    return Scope::all();
}

Conversation::Conversation(QUuid id, QString title, Date createdAt, Date updatedAt) : Record(schemaMetadata())
{
    initialize(Id, id);
    initialize(Title, std::move(title));
    initialize(CreatedAt, createdAt);
    initialize(UpdatedAt, updatedAt);
}

Conversation::Conversation(const Scope &scope, QString scopeTitle) : Conversation()
{
    initialize(ScopeRaw, scopeKey(scope));
    initialize(ScopeTitle, std::move(scopeTitle));
}

QList<ChatTurn> Conversation::turns() const { return getToMany<ChatTurn>(Turns); }
void Conversation::setTurns(const QList<ChatTurn> &value) { setToMany(Turns, value); }

QList<ChatTurn> Conversation::orderedTurns() const
{
    QList<ChatTurn> ordered = turns();
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const ChatTurn &a, const ChatTurn &b) { return a.createdAt() < b.createdAt(); });
    return ordered;
}

void Conversation::touch(const std::optional<QString> &question)
{
    setUpdatedAt(Date::now());
    if (!question)
        return;
    QString trimmed = question->trimmed();
    if (trimmed.isEmpty())
        return;
    QString current = title();
    if (current == defaultTitle || current.isEmpty())
        setTitle(leadingGraphemes(trimmed, titleLength));
}

size_t qHash(const Conversation::Scope &scope, size_t seed)
{
    return qHash(Conversation::scopeKey(scope), seed);
}

} // namespace sayloom
