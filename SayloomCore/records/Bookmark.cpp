#include "records/Bookmark.h"

#include "store/RawTextEnum.h"

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {
constexpr RawTextCase<BookmarkKind> kindCases[] = {
    {BookmarkKind::important, u"important"}, {BookmarkKind::question, u"question"}, {BookmarkKind::todo, u"todo"},
    {BookmarkKind::decision, u"decision"},   {BookmarkKind::note, u"note"},
};
} // namespace

namespace BookmarkKinds {

QString rawValue(BookmarkKind kind)
{
    return rawTextOfCase<BookmarkKind>(kind, kindCases);
}

std::optional<BookmarkKind> fromRawValue(QStringView text)
{
    return caseFromRawText<BookmarkKind>(text, kindCases);
}

QString label(BookmarkKind kind)
{
    switch (kind) {
    case BookmarkKind::important: return u"Важно"_s;
    case BookmarkKind::question: return u"Вопрос"_s;
    case BookmarkKind::todo: return u"Задача"_s;
    case BookmarkKind::decision: return u"Решение"_s;
    case BookmarkKind::note: return u"Заметка"_s;
    }
    return QString();
}

QString symbolName(BookmarkKind kind)
{
    switch (kind) {
    case BookmarkKind::important: return u"exclamationmark.circle"_s;
    case BookmarkKind::question: return u"questionmark.circle"_s;
    case BookmarkKind::todo: return u"checklist"_s;
    case BookmarkKind::decision: return u"lightbulb"_s;
    case BookmarkKind::note: return u"note.text"_s;
    }
    return QString();
}

QList<BookmarkKind> allCases()
{
    return {BookmarkKind::important, BookmarkKind::question, BookmarkKind::todo, BookmarkKind::decision, BookmarkKind::note};
}

QList<BookmarkKind> quickKinds()
{
    return {BookmarkKind::important, BookmarkKind::question, BookmarkKind::todo, BookmarkKind::decision};
}

} // namespace BookmarkKinds

const EntitySchema &Bookmark::schemaMetadata()
{
    static const EntitySchema schema = EntitySchema::Builder(u"Bookmark"_s)
                                           .attribute(Id, u"id"_s, PropertyType::Uuid)
                                           .attribute(Offset, u"offset"_s, PropertyType::Double)
                                           .attribute(KindRaw, u"kindRaw"_s, PropertyType::Text)
                                           .attribute(Note, u"note"_s, PropertyType::Text)
                                           .attribute(CreatedAt, u"createdAt"_s, PropertyType::Date)
                                           .toOne(MeetingRef, u"meeting"_s, &Meeting::schemaMetadata)
                                           .build();
    return schema;
}

Bookmark::Bookmark(QUuid id, double offset, BookmarkKind kind, QString note, Date createdAt, std::optional<Meeting> meeting)
    : Record(schemaMetadata())
{
    initialize(Id, id);
    initialize(Offset, offset);
    initialize(KindRaw, BookmarkKinds::rawValue(kind));
    initialize(Note, std::move(note));
    initialize(CreatedAt, createdAt);
    setMeeting(meeting);
}

BookmarkKind Bookmark::kind() const
{
    return BookmarkKinds::fromRawValue(kindRaw()).value_or(BookmarkKind::important);
}

void Bookmark::setKind(BookmarkKind kind)
{
    setKindRaw(BookmarkKinds::rawValue(kind));
}

} // namespace sayloom
