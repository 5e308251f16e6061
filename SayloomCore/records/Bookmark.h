#pragma once

#include "records/Meeting.h"
#include "store/Record.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

// The kind of a bookmark, stored as its raw text (the case name) in `Bookmark::kindRaw`.
enum class BookmarkKind { important, question, todo, decision, note };

namespace BookmarkKinds {
QString rawValue(BookmarkKind kind);
std::optional<BookmarkKind> fromRawValue(QStringView text);
QString label(BookmarkKind kind);        // "Важно", "Вопрос", "Задача", "Решение", "Заметка"
QString symbolName(BookmarkKind kind);   // the icon's name in the system symbol set
QList<BookmarkKind> allCases();
// The one-click marks: all but `note`.
QList<BookmarkKind> quickKinds();
} // namespace BookmarkKinds

inline size_t qHash(BookmarkKind kind, size_t seed = 0)
{
    return qHash(BookmarkKinds::rawValue(kind), seed);
}

// A marked moment of a meeting; `offset` is seconds from the start of the meeting's recording.
class Bookmark : public Record {
public:
    enum Property { Id, Offset, KindRaw, Note, CreatedAt, MeetingRef };
    static const EntitySchema &schemaMetadata();

    Bookmark(QUuid id, double offset, BookmarkKind kind, QString note, Date createdAt,
             std::optional<Meeting> meeting = std::nullopt);
    explicit Bookmark(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}

    QUuid id() const { return get<QUuid>(Id); }
    void setId(const QUuid &value) { set(Id, value); }
    double offset() const { return get<double>(Offset); }
    void setOffset(double value) { set(Offset, value); }
    QString kindRaw() const { return get<QString>(KindRaw); }
    void setKindRaw(const QString &value) { set(KindRaw, value); }
    QString note() const { return get<QString>(Note); }
    void setNote(const QString &value) { set(Note, value); }
    Date createdAt() const { return get<Date>(CreatedAt); }
    void setCreatedAt(Date value) { set(CreatedAt, value); }
    std::optional<Meeting> meeting() const { return getToOne<Meeting>(MeetingRef); }
    void setMeeting(const std::optional<Meeting> &value) { Record::setToOne(MeetingRef, value); }

    // `kindRaw` read exactly; anything else reads as `important`.
    BookmarkKind kind() const;
    void setKind(BookmarkKind kind);
};

} // namespace sayloom
