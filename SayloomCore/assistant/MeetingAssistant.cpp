#include "assistant/MeetingAssistant.h"

#include "attachments/AttachmentText.h"
#include "calendar/CalendarContext.h"
#include "editing/RussianTexts.h"
#include "foundation/IcuDateText.h"
#include "foundation/UnicodeText.h"
#include "foundation/UuidText.h"
#include "records/Records.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom::MeetingAssistant {

namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QStringList nonEmptyNames(const QList<Project> &projects)
{
    QStringList names;
    for (const Project &project : liveModels(projects)) {
        if (!project.name().isEmpty())
            names.append(project.name());
    }
    return names;
}

QString statusNote(const QString &extractionRaw)
{
    if (extractionRaw == u"failed")
        return u", файл сейчас недоступен"_s;
    if (extractionRaw == u"skipped")
        return u", текст не извлекался — разбор документов выключен"_s;
    return QString();
}

} // namespace

qint64 roundedMinutes(double seconds)
{
    const double minutes = std::round(seconds / 60.0);
    if (!std::isfinite(minutes))
        return 0;
    return qint64(std::clamp(minutes, -9.0e18, 9.0e18));
}

QStringList participantNames(const Meeting &meeting)
{
    QStringList names;
    for (const Speaker &speaker : liveModels(meeting.participantSpeakers())) {
        if (!speaker.name().isEmpty())
            names.append(speaker.name());
    }
    return names;
}

IndexEntry IndexEntry::fromMeeting(const Meeting &meeting)
{
    IndexEntry entry;
    entry.id = uuidText(meeting.id());
    entry.title = meeting.title();
    entry.date = mediumDateText(meeting.startedAt());
    entry.durationMin = roundedMinutes(meeting.duration());
    entry.participants = participantNames(meeting);
    entry.summary = trimmedNonEmpty(meeting.summary());
    return entry;
}

std::optional<IndexEntry> IndexEntry::fromJson(const QByteArray &json)
{
    const Json object = Json::parse(json.begin(), json.end(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    const auto text = [&](const char *key) -> std::optional<QString> {
        const auto found = object.find(key);
        if (found == object.end() || !found->is_string())
            return std::nullopt;
        return QString::fromStdString(found->get<std::string>());
    };
    IndexEntry entry;
    const std::optional<QString> id = text("id");
    const std::optional<QString> title = text("title");
    const std::optional<QString> date = text("date");
    const auto duration = object.find("durationMin");
    const auto participants = object.find("participants");
    if (!id || !title || !date || duration == object.end() || !duration->is_number_integer()
        || participants == object.end() || !participants->is_array())
        return std::nullopt;
    entry.id = *id;
    entry.title = *title;
    entry.date = *date;
    entry.durationMin = duration->get<qint64>();
    for (const Json &name : *participants) {
        if (!name.is_string())
            return std::nullopt;
        entry.participants.append(QString::fromStdString(name.get<std::string>()));
    }
    const auto summary = object.find("summary");
    if (summary != object.end() && !summary->is_null()) {
        if (!summary->is_string())
            return std::nullopt;
        entry.summary = QString::fromStdString(summary->get<std::string>());
    }
    return entry;
}

IndexResult indexEntries(const QList<Meeting> &meetings, qsizetype budget)
{
    QList<Meeting> newestFirst = meetings;
    std::stable_sort(newestFirst.begin(), newestFirst.end(),
                     [](const Meeting &a, const Meeting &b) { return a.startedAt() > b.startedAt(); });
    IndexResult result;
    qsizetype total = 0;
    for (const Meeting &meeting : newestFirst) {
        IndexEntry entry = IndexEntry::fromMeeting(meeting);
        qsizetype estimate = graphemeCount(entry.title) + graphemeCount(entry.date) + 80;
        for (const QString &name : std::as_const(entry.participants))
            estimate += graphemeCount(name);
        if (entry.summary)
            estimate += graphemeCount(*entry.summary);
        if (!result.entries.isEmpty() && total + estimate > budget) {
            result.truncated = true;
            break;
        }
        result.entries.append(std::move(entry));
        total += estimate;
    }
    return result;
}

QString indexJSON(const QList<IndexEntry> &entries)
{
    try {
        Json array = Json::array();
        for (const IndexEntry &entry : entries) {
            Json object;
            object["id"] = utf8(entry.id);
            object["title"] = utf8(entry.title);
            object["date"] = utf8(entry.date);
            object["durationMin"] = entry.durationMin;
            Json names = Json::array();
            for (const QString &name : entry.participants)
                names.push_back(utf8(name));
            object["participants"] = std::move(names);
            if (entry.summary)
                object["summary"] = utf8(*entry.summary);
            array.push_back(std::move(object));
        }
        return QString::fromStdString(array.dump());
    } catch (const nlohmann::json::exception &) {
        // Text that is not valid UTF-8 cannot be written.
        return u"[]"_s;
    }
}

Block meetingBlock(const Meeting &meeting, qsizetype perMeetingBudget, bool full)
{
    QString header = u"### Встреча: "_s + meeting.title() + u'\n';
    header += u"Дата: "_s + mediumDateText(meeting.startedAt()) + u'\n';
    header += u"Длительность: "_s + formatDuration(meeting.duration()) + u'\n';
    const QStringList participants = participantNames(meeting);
    if (!participants.isEmpty())
        header += u"Участники: "_s + participants.join(u", "_s) + u'\n';
    const QStringList projects = nonEmptyNames(meeting.projects());
    if (!projects.isEmpty())
        header += u"Проекты: "_s + projects.join(u", "_s) + u'\n';
    header += bookmarksSection(liveModels(meeting.bookmarks()));
    header += CalendarContext::assistantBlock(meeting, full ? CalendarContext::assistantFullAgendaLimit
                                                            : CalendarContext::assistantBudgetAgendaLimit);
    header += materialsSection(liveModels(meeting.attachments()), std::nullopt, materialsBudget(perMeetingBudget, full));

    QString transcript = meeting.transcriptText();
    bool cut = false;
    if (!full && graphemeCount(transcript) > perMeetingBudget) {
        transcript = leadingGraphemes(transcript, std::max<qsizetype>(perMeetingBudget, 0))
            + u"\n…[остаток транскрипта обрезан по объёму]"_s;
        cut = true;
    }
    return Block{header + u'\n' + transcript, cut};
}

AssembledContext assemble(const QList<Meeting> &meetings, qsizetype perMeetingBudget, qsizetype totalBudget)
{
    AssembledContext context;
    QStringList blocks;
    qsizetype used = 0;
    const qsizetype separatorLength = graphemeCount(blockSeparator);
    for (qsizetype index = 0; index < meetings.size(); ++index) {
        const Block block = meetingBlock(meetings[index], perMeetingBudget, false);
        const qsizetype length = graphemeCount(block.text);
        if (!blocks.isEmpty()) {
            if (used + length + separatorLength > totalBudget) {
                context.droppedCount = meetings.size() - index;
                break;
            }
            used += length + separatorLength;
        } else {
            used = length;
        }
        blocks.append(block.text);
        context.truncatedMeeting = context.truncatedMeeting || block.transcriptCut;
    }
    context.text = blocks.join(blockSeparator);
    context.includedCount = blocks.size();
    return context;
}

QString fullContext(const QList<Meeting> &meetings)
{
    QStringList blocks;
    for (const Meeting &meeting : meetings)
        blocks.append(meetingBlock(meeting, 0, true).text);
    return blocks.join(blockSeparator);
}

QString bookmarkKindLabel(const QString &kindRaw)
{
    return BookmarkKinds::label(BookmarkKinds::fromRawValue(kindRaw).value_or(BookmarkKind::important));
}

QString bookmarksSection(const QList<Bookmark> &bookmarks)
{
    if (bookmarks.isEmpty())
        return QString();
    // An offset that is not a finite number counts as the meeting's start, in the order too (a
    // NaN would leave the order undefined).
    const auto offsetOf = [](const Bookmark &bookmark) {
        return std::isfinite(bookmark.offset()) ? bookmark.offset() : 0.0;
    };
    QList<Bookmark> ordered = bookmarks;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const Bookmark &a, const Bookmark &b) { return offsetOf(a) < offsetOf(b); });
    QString section = u"Отметки, поставленные вручную во время звонка:\n"_s;
    for (const Bookmark &bookmark : ordered) {
        const double offset = offsetOf(bookmark);
        section += u"— "_s + timestampText(offset) + u' ' + bookmarkKindLabel(bookmark.kindRaw());
        const QString note = bookmark.note().trimmed();
        if (!note.isEmpty())
            section += u": "_s + note;
        section += u'\n';
    }
    return section;
}

QString materialsSection(const QList<Attachment> &attachments, const std::optional<QString> &label, qsizetype budget)
{
    if (attachments.isEmpty())
        return QString();
    QList<Attachment> ordered = attachments;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Attachment &a, const Attachment &b) { return a.createdAt() < b.createdAt(); });
    QString section = u"\nМатериалы "_s + (label ? *label : u"встречи"_s) + u" ("_s + QString::number(ordered.size())
        + u"):\n"_s;
    for (const Attachment &attachment : ordered) {
        const AttachmentText::Kind kind = AttachmentText::kindFromExtension(attachment.fileExtension());
        section += u"— «"_s + attachment.name() + u"» ("_s + AttachmentText::displayName(kind) + u", "_s
            + attachment.fileName() + statusNote(attachment.extractionRaw()) + u")\n"_s;
    }
    qsizetype remaining = budget;
    for (const Attachment &attachment : ordered) {
        if (remaining < 1) {
            section += u"\n[остальные материалы не поместились по объёму — их текст отдаёт инструмент read_attachment]\n"_s;
            break;
        }
        QString text = attachment.isLive() ? attachment.extractedText() : QString();
        if (text.isEmpty())
            continue;
        bool cut = attachment.textTruncated();
        const qsizetype allowance = std::min(remaining, materialTextCap);
        qsizetype length = graphemeCount(text);
        if (length > allowance) {
            text = leadingGraphemes(text, allowance);
            length = allowance;
            cut = true;
        }
        remaining -= length;
        section += u"\n--- Материал «"_s + attachment.name() + u"» ---\n"_s + text + u'\n';
        if (cut)
            section += u"…[материал показан не полностью — целиком его отдаёт read_attachment]\n"_s;
    }
    return section;
}

qsizetype materialsBudget(qsizetype perMeetingBudget, bool full)
{
    if (full)
        return materialsBudgetCap;
    if (perMeetingBudget < 4000)
        return 2000;
    return std::min(perMeetingBudget / 2, materialsBudgetCap);
}

std::optional<QString> projectMaterialsSection(const QList<Project> &projects, qsizetype budget)
{
    QStringList sections;
    qsizetype remaining = budget;
    for (const Project &project : projects) {
        if (remaining < 1)
            break;
        const QString materials =
            materialsSection(liveModels(project.attachments()), u"проекта «"_s + project.name() + u'»', remaining);
        if (materials.isEmpty())
            continue;
        sections.append(u"### Материалы проекта: "_s + project.name() + materials);
        remaining -= graphemeCount(materials);
    }
    if (sections.isEmpty())
        return std::nullopt;
    return sections.join(blockSeparator);
}

QString longDateText(Date date)
{
    return longDateText(date, QTimeZone::systemTimeZone());
}

QString longDateText(Date date, const QTimeZone &zone)
{
    return icuPatternText(u"EEEE, d MMMM yyyy 'г.', HH:mm"_s, date, zone);
}

QString mediumDateText(Date date)
{
    return icuStyleText(IcuDateStyle::medium, IcuDateStyle::shortStyle, date, QTimeZone::systemTimeZone());
}

std::optional<QString> ownerLine(const std::optional<QString> &ownerName)
{
    if (!ownerName)
        return std::nullopt;
    const QString name = ownerName->trimmed();
    if (name.isEmpty() || name.toCaseFolded() == u"я"_s)
        return std::nullopt;
    return u"Владелец архива и тот, кто задаёт вопросы, — «"_s + name
        + u"»; в транскриптах его реплики подписаны этим именем. Когда пользователь говорит «я», «мне», «мои», «у меня» — речь о нём, «"_s
        + name + u"»."_s;
}

} // namespace sayloom::MeetingAssistant
