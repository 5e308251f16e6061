#include "NotesExport.h"

#include "CommandChain.h"
#include "CommandLineOutput.h"
#include "SingleInstanceGuard.h"
#include "StoreRepairCommands.h"
#include "editing/RussianTexts.h"
#include "foundation/Error.h"
#include "foundation/UnicodeText.h"
#include "foundation/UuidText.h"
#include "storage/PersistenceController.h"
#include "store/ModelContext.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMap>

#include <algorithm>
#include <cmath>
#include <tuple>

using namespace Qt::StringLiterals;

namespace sayloom::NotesExport {

namespace {

QDateTime localTime(Date date)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(date.secondsSince1970() * 1000))).toLocalTime();
}

QString isoText(Date date)
{
    return localTime(date).toString(Qt::ISODate);
}

bool meetingLess(const Note &a, const Note &b)
{
    if (a.meetingStartedAt != b.meetingStartedAt)
        return a.meetingStartedAt < b.meetingStartedAt;
    if (a.meetingTitle != b.meetingTitle)
        return plainStringLess(a.meetingTitle, b.meetingTitle);
    return plainStringLess(uuidText(a.meetingID), uuidText(b.meetingID));
}

bool positionLess(const Note &a, const Note &b)
{
    if (a.offset != b.offset)
        return a.offset < b.offset;
    return a.createdAt < b.createdAt;
}

QString padded(const QString &text, qsizetype width)
{
    return text.size() < width ? text.leftJustified(width) : text;
}

} // namespace

QString meetingDateText(Date date)
{
    return QLocale(u"ru_RU"_s).toString(localTime(date), u"yyyy-MM-dd HH:mm"_s);
}

std::optional<Note> fromBookmark(const Bookmark &bookmark, bool all)
{
    const QString text = bookmark.note().trimmed();
    if (text.isEmpty() && !all)
        return std::nullopt;
    Note note;
    note.text = text;
    if (const auto meeting = bookmark.meeting()) {
        note.meetingID = meeting->id();
        note.meetingTitle = meeting->title();
        note.meetingStartedAt = meeting->startedAt();
    } else {
        note.meetingID = QUuid();
        note.meetingTitle = u"БЕЗ ВСТРЕЧИ"_s;
        note.meetingStartedAt = bookmark.createdAt();
    }
    note.offset = std::isfinite(bookmark.offset()) ? bookmark.offset() : 0;
    note.kind = bookmark.kind();
    note.createdAt = bookmark.createdAt();
    return note;
}

QString text(const QList<Note> &notes)
{
    if (notes.isEmpty())
        return u"Заметок нет."_s;
    QMap<QString, QList<Note>> groups;
    for (const Note &note : notes)
        groups[uuidText(note.meetingID)].append(note);
    QList<QList<Note>> ordered;
    for (QList<Note> group : groups) {
        std::stable_sort(group.begin(), group.end(), positionLess);
        ordered.append(group);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const QList<Note> &a, const QList<Note> &b) { return meetingLess(a.first(), b.first()); });
    QStringList lines{u"Заметок: "_s + QString::number(notes.size()) + u" · встреч: "_s + QString::number(ordered.size()),
                      QString()};
    for (const QList<Note> &group : ordered) {
        const Note &first = group.first();
        lines.append(meetingDateText(first.meetingStartedAt) + u" · "_s + first.meetingTitle + u"  ["_s
                     + uuidText(first.meetingID).left(8) + u']');
        for (const Note &note : group) {
            const QString body = note.text.isEmpty() ? u"—"_s : note.text.split(u'\n').join(u'\n' + QString(19, u' '));
            lines.append(u"  "_s + padded(timestampText(note.offset), 7) + u' '
                         + padded(BookmarkKinds::label(note.kind), 8) + u' ' + body);
        }
        lines.append(QString());
    }
    return lines.join(u'\n');
}

std::optional<QString> json(const QList<Note> &notes)
{
    QList<Note> sorted = notes;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Note &a, const Note &b) {
        if (meetingLess(a, b) || meetingLess(b, a))
            return meetingLess(a, b);
        return positionLess(a, b);
    });
    QJsonArray array;
    for (const Note &note : sorted) {
        QJsonObject object;
        object.insert(u"meetingID"_s, uuidText(note.meetingID));
        object.insert(u"meetingTitle"_s, note.meetingTitle);
        object.insert(u"meetingStartedAt"_s, isoText(note.meetingStartedAt));
        object.insert(u"offset"_s, note.offset);
        object.insert(u"timecode"_s, timestampText(note.offset));
        object.insert(u"kind"_s, BookmarkKinds::rawValue(note.kind));
        object.insert(u"kindTitle"_s, BookmarkKinds::label(note.kind));
        object.insert(u"note"_s, note.text);
        object.insert(u"createdAt"_s, isoText(note.createdAt));
        array.append(object);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)).trimmed();
}

} // namespace sayloom::NotesExport

namespace sayloom {

namespace {

int listNotes(const ProgramArguments &arguments)
{
    refuseIfAppIsRunning(arguments);
    const bool all = arguments.contains(u"--all");
    QList<NotesExport::Note> notes;
    try {
        for (const Bookmark &bookmark : commandStore().container().mainContext().fetch(FetchDescriptor<Bookmark>())) {
            if (auto note = NotesExport::fromBookmark(bookmark, all))
                notes.append(*note);
        }
    } catch (const CommandExit &) {
        throw;
    } catch (const std::exception &) {
        writeStandardError(u"Не удалось прочитать отметки: "_s + describeException(std::current_exception()) + u'\n');
        return 1;
    }
    if (arguments.contains(u"--json")) {
        const auto text = NotesExport::json(notes);
        if (!text) {
            writeStandardError(u"Не удалось собрать JSON из отметок.\n"_s);
            return 1;
        }
        writeStandardOutput(*text + u'\n');
    } else {
        writeStandardOutput(NotesExport::text(notes) + u'\n');
    }
    return 0;
}

} // namespace

void addNotesCommand(CommandChain &chain)
{
    chain.add({.position = {CommandStage::Chain, 41},
               .names = {u"--list-notes"_s},
               .synopsis = u"--list-notes [--all] [--json]"_s,
               .summary = u"заметки отметок по встречам"_s,
               .matches = Command::whenPresent(u"--list-notes"_s),
               .run = listNotes});
}

} // namespace sayloom
