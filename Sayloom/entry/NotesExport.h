#pragma once

#include "foundation/Date.h"
#include "records/Bookmark.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

class CommandChain;

// The bookmarks that carry notes, grouped by meeting, as the readable listing or as JSON.
namespace NotesExport {

struct Note {
    QUuid meetingID;            // all zero for a bookmark without a meeting
    QString meetingTitle;       // "БЕЗ ВСТРЕЧИ" without a meeting
    Date meetingStartedAt;      // the bookmark's creation without a meeting
    double offset = 0;
    BookmarkKind kind = BookmarkKind::note;
    QString text;
    Date createdAt;
    bool operator==(const Note &) const = default;
};

// The note of a bookmark; none when its trimmed note is empty and `all` is off.
// "yyyy-MM-dd HH:mm" in the current time zone, the date text of the command listings.
QString meetingDateText(Date date);

std::optional<Note> fromBookmark(const Bookmark &bookmark, bool all);
QString text(const QList<Note> &notes);
std::optional<QString> json(const QList<Note> &notes);

} // namespace NotesExport

// Row 41, "--list-notes [--all] [--json]".
void addNotesCommand(CommandChain &chain);

} // namespace sayloom
