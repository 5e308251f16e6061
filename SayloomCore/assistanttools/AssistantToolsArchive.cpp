// The tools that read the rest of the archive: materials, marks, share of talk, people, projects,
// scenario results and statistics.

#include "AssistantTools.h"

#include "attachments/AttachmentText.h"
#include "editing/RussianTexts.h"
#include "editing/Graphemes.h"
#include "editing/UtteranceGroup.h"
#include "editing/UtteranceSplit.h"
#include "foundation/MeetingLinks.h"
#include "foundation/UnicodeText.h"
#include "foundation/UuidText.h"
#include "participants/ParticipationBreakdown.h"
#include "people/PersonNameQuery.h"
#include "records/Attachment.h"
#include "records/Bookmark.h"
#include "records/Screenshot.h"
#include "records/Utterance.h"
#include "store/Record.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

const QString cutMark = u"обрезано"_s;

QVariant toolDate(Date date)
{
    return QVariant::fromValue(AssistantTools::ToolDate{date});
}

void sortNewestFirst(QList<Meeting> &meetings)
{
    std::stable_sort(meetings.begin(), meetings.end(), [](const Meeting &a, const Meeting &b) { return a.startedAt() > b.startedAt(); });
}

} // namespace

struct AssistantTools::ScopedAttachment {
    Attachment attachment;
    QString ownerKind;
    QString ownerName;
    std::optional<QUuid> meetingID;
    std::optional<QUuid> projectID;
};

QVariantList AssistantTools::scenarioRows(QList<ScenarioResult> results, qsizetype limit)
{
    std::stable_sort(results.begin(), results.end(),
                     [](const ScenarioResult &a, const ScenarioResult &b) { return a.createdAt() > b.createdAt(); });
    QVariantList rows;
    for (qsizetype i = 0; i < results.size() && i < limit; ++i) {
        rows.append(QVariantMap{{u"name"_s, results[i].scenarioName()},
                                {u"date"_s, toolDate(results[i].createdAt())},
                                {u"markdown"_s, cutWithNote(results[i].markdown(), 6000, cutMark)}});
    }
    return rows;
}

// ---- get_participation --------------------------------------------------------------------------

QString AssistantTools::getParticipation(const Arguments &arguments)
{
    const std::optional<Meeting> meeting = meetingArgument(arguments);
    if (!meeting)
        return errorResult(u"нужен meeting_id встречи из текущей области"_s);
    const QList<Utterance> sorted = lines(*meeting);
    QHash<QUuid, qint64> words;
    QHash<QUuid, qint64> replies;
    for (const Utterance &line : sorted) {
        if (const std::optional<Speaker> speaker = line.speaker(); speaker && speaker->isLive())
            words[speaker->id()] += UtteranceSplit::wordCount(line.text());
    }
    for (const UtteranceGroup &group : UtteranceGroup::build(sorted)) {
        if (group.speaker() && group.speaker()->isLive())
            replies[group.speaker()->id()] += 1;
    }
    QList<ParticipationBreakdown::Input> inputs;
    QHash<QUuid, QString> names;
    for (const Speaker &speaker : meeting->speakers()) {
        inputs.append({speaker.id(), speaker.displayName(), 0, speaker.isLocalUser(), speaker.isNamed(), words.value(speaker.id()),
                       replies.value(speaker.id())});
        if (!names.contains(speaker.id()))
            names.insert(speaker.id(), speaker.name());
    }
    const ParticipationBreakdown breakdown(inputs);
    QVariantList rows;
    for (const ParticipationBreakdown::Segment &segment : breakdown.segments) {
        QVariantMap row{{u"name"_s, segment.speakerID && names.contains(*segment.speakerID) ? names.value(*segment.speakerID) : segment.name},
                        {u"words"_s, qint64(segment.words)},
                        {u"replies"_s, qint64(segment.replies)},
                        {u"percent"_s, qint64(segment.percent)}};
        if (segment.isLocalUser)
            row.insert(u"isOwner"_s, true);
        rows.append(row);
    }
    QVariantMap result{{u"meeting"_s, meeting->title()},
                       {u"date"_s, toolDate(meeting->startedAt())},
                       {u"totalWords"_s, qint64(breakdown.totalWords)},
                       {u"participants"_s, rows},
                       {u"basis"_s, u"доли считаются по числу СЛОВ, а не по времени — длительности реплик ненадёжны"_s}};
    if (!breakdown.isWorthShowing())
        result.insert(u"note"_s, u"речи слишком мало (или говорил один) — доли ненадёжны, не делай из них выводов"_s);
    return render(result);
}

// ---- Materials ----------------------------------------------------------------------------------

QList<Project> AssistantTools::attachmentScopeProjects() const
{
    QHash<QUuid, Project> chosen;
    for (const Project &project : m_config.projectsInScope)
        chosen.insert(project.id(), project);
    QHash<QUuid, Project> byID;
    for (const Project &project : m_config.allProjects) {
        if (!byID.contains(project.id()))
            byID.insert(project.id(), project);
    }
    for (const Meeting &meeting : m_config.pool) {
        for (const Project &project : liveModels(meeting.projects())) {
            chosen.insert(project.id(), project);
            for (const ProjectTree::Node &ancestor : m_projectTree.path(project.id())) {
                if (const auto known = byID.constFind(ancestor.id); known != byID.cend())
                    chosen.insert(ancestor.id, known.value());
            }
        }
    }
    QList<Project> projects = chosen.values();
    std::stable_sort(projects.begin(), projects.end(), [](const Project &a, const Project &b) {
        return plainStringLess(a.name(), b.name()) || (a.name() == b.name() && a.id().toString() < b.id().toString());
    });
    return projects;
}

QList<AssistantTools::ScopedAttachment> AssistantTools::scopedAttachments() const
{
    QList<ScopedAttachment> scoped;
    QSet<QUuid> taken;
    for (const Meeting &meeting : m_config.pool) {
        for (const Attachment &attachment : liveModels(meeting.attachments())) {
            if (taken.contains(attachment.id()))
                continue;
            taken.insert(attachment.id());
            scoped.append({attachment, u"meeting"_s, meeting.title(), meeting.id(), std::nullopt});
        }
    }
    for (const Project &project : attachmentScopeProjects()) {
        for (const Attachment &attachment : liveModels(project.attachments())) {
            if (taken.contains(attachment.id()))
                continue;
            taken.insert(attachment.id());
            scoped.append({attachment, u"project"_s, project.name(), std::nullopt, project.id()});
        }
    }
    return scoped;
}

QVariantMap AssistantTools::attachmentRow(const ScopedAttachment &scoped) const
{
    const Attachment &attachment = scoped.attachment;
    const AttachmentText::Kind kind = AttachmentText::kindFromExtension(attachment.fileExtension());
    QVariantMap row{{u"id"_s, uuidText(attachment.id())},
                    {u"name"_s, attachment.name()},
                    {u"kind"_s, AttachmentText::rawValue(kind)},
                    {u"kindLabel"_s, AttachmentText::displayName(kind)},
                    {u"fileName"_s, attachment.fileName()},
                    {u"bytes"_s, attachment.byteSize()},
                    {u"chars"_s, attachment.textChars()},
                    {u"added"_s, toolDate(attachment.createdAt())},
                    {u"owner"_s, scoped.ownerKind}};
    if (scoped.ownerKind == u"meeting") {
        row.insert(u"meeting"_s, scoped.ownerName);
        if (scoped.meetingID)
            row.insert(u"meetingId"_s, uuidText(*scoped.meetingID));
    } else {
        row.insert(u"project"_s, scoped.ownerName);
    }
    if (attachment.extraction() != Attachment::Extraction::ok)
        row.insert(u"textStatus"_s, Attachment::rawValue(attachment.extraction()));
    if (attachment.textTruncated())
        row.insert(u"textTruncated"_s, true);
    return row;
}

QString AssistantTools::listAttachments(const Arguments &arguments)
{
    QList<ScopedAttachment> kept = scopedAttachments();
    const QJsonValue meetingValue = arguments.value(u"meeting_id"_s);
    if (meetingValue.isString()) {
        const std::optional<QUuid> id = uuidFromText(meetingValue.toString());
        if (!id)
            return errorResult(u"meeting_id должен быть UUID встречи"_s);
        kept.removeIf([&id](const ScopedAttachment &scoped) { return scoped.meetingID != id; });
    }
    if (const std::optional<QString> wanted = lowercasedTextArgument(arguments.value(u"project"_s))) {
        // Only projects of the scope: a project outside it must not shadow the one meant.
        const std::optional<Project> project = firstProjectNamed(attachmentScopeProjects(), *wanted);
        if (!project)
            return errorResult(u"проект «"_s + *wanted + u"» не найден"_s);
        QSet<QUuid> projectIDs = m_projectTree.scopeIDs(project->id(), false);
        if (projectIDs.isEmpty())
            projectIDs.insert(project->id());
        QSet<QUuid> meetingIDs;
        for (const Meeting &meeting : meetingsInProjectSubtree(*project))
            meetingIDs.insert(meeting.id());
        kept.removeIf([&](const ScopedAttachment &scoped) {
            if (scoped.projectID)
                return !projectIDs.contains(*scoped.projectID);
            return !(scoped.meetingID && meetingIDs.contains(*scoped.meetingID));
        });
    }
    const qint64 limit = limitArgument(arguments.value(u"limit"_s), 50, 1);
    report(Activity::Kind::listing);
    std::stable_sort(kept.begin(), kept.end(), [](const ScopedAttachment &a, const ScopedAttachment &b) {
        return a.attachment.createdAt() > b.attachment.createdAt();
    });
    QVariantList rows;
    for (qsizetype i = 0; i < kept.size() && i < limit; ++i)
        rows.append(attachmentRow(kept[i]));
    return render(listEnvelope(u"attachments"_s, rows, kept.size()));
}

QString AssistantTools::readAttachment(const Arguments &arguments)
{
    const QJsonValue idValue = arguments.value(u"id"_s);
    const QString given = idValue.isString() ? idValue.toString().trimmed() : QString();
    if (given.isEmpty())
        return errorResult(u"нужен id материала из list_attachments"_s);
    const QString wanted = given.toLower();
    const QList<ScopedAttachment> scoped = scopedAttachments();
    const ScopedAttachment *chosen = nullptr;
    for (const ScopedAttachment &candidate : scoped) {
        if (uuidText(candidate.attachment.id()).toLower() == wanted) {
            chosen = &candidate;
            break;
        }
    }
    if (!chosen && wanted.size() >= 8) {
        for (const ScopedAttachment &candidate : scoped) {
            if (uuidText(candidate.attachment.id()).toLower().startsWith(wanted)) {
                chosen = &candidate;
                break;
            }
        }
    }
    if (!chosen)
        return errorResult(u"материал с id «"_s + given + u"» не найден в текущей области"_s);
    if (chosen->meetingID)
        touch(*chosen->meetingID);
    report(Activity::Kind::reading, chosen->attachment.name());

    QVariantMap result = attachmentRow(*chosen);
    const QString text = chosen->attachment.isLive() ? chosen->attachment.extractedText() : QString();
    if (text.isEmpty()) {
        result.insert(u"text"_s, QString());
        switch (chosen->attachment.extraction()) {
        case Attachment::Extraction::skipped:
            result.insert(u"note"_s, u"текст не извлекался: в Настройках → Хранилище → Материалы выключено «Извлекать текст из документов»"_s);
            break;
        case Attachment::Extraction::unsupported:
            result.insert(u"note"_s, u"у файлов этого типа текст не извлекается — он хранится и открывается в приложении, но читать в нём нечего"_s);
            break;
        default: result.insert(u"note"_s, u"в файле нет текста"_s); break;
        }
        return render(result);
    }
    const qint64 offset = std::max<qint64>(0, intArgument(arguments.value(u"offset"_s)).value_or(0));
    const qint64 chars = std::clamp<qint64>(intArgument(arguments.value(u"chars"_s)).value_or(8000), 1, 20000);
    const QList<QStringView> characters = graphemes(text);
    const qint64 total = characters.size();
    if (offset >= total)
        return errorResult(u"offset "_s + QString::number(offset) + u" за пределами текста ("_s + QString::number(total) + u" символов)"_s);
    const qint64 end = std::min(offset + chars, total);
    const qsizetype from = characters[offset].data() - text.data();
    const qsizetype to = end < total ? characters[end].data() - text.data() : text.size();
    result.insert(u"text"_s, text.mid(from, to - from));
    result.insert(u"offset"_s, offset);
    result.insert(u"total"_s, total);
    if (offset + chars < total)
        result.insert(u"nextOffset"_s, end);
    if (chosen->attachment.textTruncated())
        result.insert(u"hint"_s, u"документ длиннее предела хранения и сохранён не целиком — остаток есть только в исходном файле"_s);
    return render(result);
}

// ---- get_bookmarks ------------------------------------------------------------------------------

QString AssistantTools::getBookmarks(const Arguments &arguments)
{
    std::variant<QList<Meeting>, QString> scope = resolveScope(arguments);
    if (const QString *error = std::get_if<QString>(&scope))
        return errorResult(*error);
    QList<Meeting> meetings = std::get<QList<Meeting>>(scope);
    const std::optional<QString> kind = lowercasedTextArgument(arguments.value(u"kind"_s));
    const QStringList kinds{u"important"_s, u"question"_s, u"todo"_s, u"decision"_s, u"note"_s, u"screenshot"_s};
    if (kind && !kinds.contains(*kind))
        return errorResult(u"неизвестный kind: "_s + *kind + u". Возможные: "_s + kinds.join(u", "_s));
    const qint64 limit = limitArgument(arguments.value(u"limit"_s), 50, 1);
    report(Activity::Kind::listing);
    sortNewestFirst(meetings);

    QVariantList rows;
    qint64 total = 0;
    for (const Meeting &meeting : meetings) {
        QList<std::pair<double, QVariantMap>> marks;
        auto mark = [&meeting](double offset, Date createdAt, const QString &kindRaw, const QString &label) {
            const double at = std::isfinite(offset) ? offset : 0.0;
            return std::pair{at, QVariantMap{{u"meetingId"_s, uuidText(meeting.id())},
                                             {u"meeting"_s, meeting.title()},
                                             {u"date"_s, toolDate(meeting.startedAt())},
                                             {u"time"_s, timestampText(at)},
                                             {u"clock"_s, clockText(createdAt, meeting.startedAt())},
                                             {u"kind"_s, kindRaw},
                                             {u"kindLabel"_s, label}}};
        };
        for (const Bookmark &bookmark : liveModels(meeting.bookmarks())) {
            const BookmarkKind bookmarkKind = bookmark.kind();
            if (kind && *kind != BookmarkKinds::rawValue(bookmarkKind))
                continue;
            auto pair = mark(bookmark.offset(), bookmark.createdAt(), BookmarkKinds::rawValue(bookmarkKind), BookmarkKinds::label(bookmarkKind));
            const QString note = bookmark.note().trimmed();
            if (!note.isEmpty())
                pair.second.insert(u"note"_s, note);
            marks.append(pair);
        }
        if (!kind || *kind == u"screenshot") {
            for (const Screenshot &shot : liveModels(meeting.screenshots()))
                marks.append(mark(shot.offset(), shot.createdAt(), u"screenshot"_s, u"Скриншот"_s));
        }
        std::stable_sort(marks.begin(), marks.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &pair : marks) {
            ++total;
            if (rows.size() < limit)
                rows.append(pair.second);
        }
    }
    return render(listEnvelope(u"marks"_s, rows, total));
}

// ---- People -------------------------------------------------------------------------------------

void AssistantTools::addPersonFacts(const Speaker &person, QVariantMap &row, bool includeNote, const QString &ownerDepartment) const
{
    auto put = [&row](const QString &key, const QString &value) {
        const QString trimmed = value.trimmed();
        if (!trimmed.isEmpty())
            row.insert(key, trimmed);
    };
    put(u"role"_s, person.role());
    put(u"company"_s, person.company());
    put(u"department"_s, person.department());
    if (const std::optional<Speaker::Relation> relation = person.relation())
        row.insert(u"relation"_s, Speaker::label(*relation));
    if (const std::optional<QString> proximity = Speaker::label(person.orgProximity(ownerDepartment)))
        row.insert(u"orgProximity"_s, *proximity);
    if (includeNote)
        put(u"note"_s, person.note());
}

namespace {

QList<Speaker> participantsOf(const QList<Meeting> &meetings)
{
    QList<Speaker> people;
    QSet<QUuid> seen;
    for (const Meeting &meeting : meetings) {
        for (const Speaker &speaker : liveModels(meeting.participantSpeakers())) {
            if (!seen.contains(speaker.id())) {
                seen.insert(speaker.id());
                people.append(speaker);
            }
        }
    }
    return people;
}

std::optional<QStringList> nameWords(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    QStringList words = PersonNameQuery::words(value.toString());
    if (words.isEmpty())
        return std::nullopt;
    return words;
}

} // namespace

QString AssistantTools::listPeople(const Arguments &arguments)
{
    report(Activity::Kind::listing);
    std::variant<QList<Meeting>, QString> scope = resolveScope(arguments);
    if (const QString *error = std::get_if<QString>(&scope))
        return errorResult(*error);
    const std::optional<QStringList> query = nameWords(arguments.value(u"name"_s));
    const qint64 limit = limitArgument(arguments.value(u"limit"_s), 100, 1);
    const QString department = ownerDepartment();
    QList<Speaker> people = participantsOf(std::get<QList<Meeting>>(scope));
    if (query)
        people.removeIf([&query](const Speaker &person) { return !PersonNameQuery::containsAllWords(person.name(), *query); });
    QHash<QUuid, qint64> counts;
    for (const Speaker &person : people)
        counts.insert(person.id(), liveModels(person.meetings()).size());
    std::stable_sort(people.begin(), people.end(), [&counts](const Speaker &a, const Speaker &b) {
        const qint64 left = counts.value(a.id()), right = counts.value(b.id());
        return left != right ? left > right : plainStringLess(a.name(), b.name());
    });
    QVariantList rows;
    for (qsizetype i = 0; i < people.size() && i < limit; ++i) {
        QVariantMap row{{u"name"_s, people[i].name()}, {u"meetings"_s, counts.value(people[i].id())}};
        addPersonFacts(people[i], row, false, department);
        rows.append(row);
    }
    return render(listEnvelope(u"people"_s, rows, people.size()));
}

QString AssistantTools::getPerson(const Arguments &arguments)
{
    const std::optional<QStringList> query = nameWords(arguments.value(u"name"_s));
    if (!query)
        return errorResult(u"нужно имя человека"_s);
    report(Activity::Kind::listing);
    QList<Speaker> candidates = participantsOf(m_config.pool);
    candidates.removeIf([&query](const Speaker &person) { return !PersonNameQuery::containsAllWords(person.name(), *query); });
    QList<Speaker> chosen = candidates;
    chosen.removeIf([&query](const Speaker &person) { return !PersonNameQuery::containsWholeWords(person.name(), *query); });
    if (chosen.isEmpty())
        chosen = candidates;
    if (chosen.isEmpty())
        return errorResult(u"человек не найден в текущей области"_s);
    QSet<QUuid> ids;
    for (const Speaker &person : chosen)
        ids.insert(person.id());
    QList<Meeting> found;
    for (const Meeting &meeting : m_config.pool) {
        const QList<Speaker> people = liveModels(meeting.participantSpeakers());
        if (std::any_of(people.cbegin(), people.cend(), [&ids](const Speaker &person) { return ids.contains(person.id()); }))
            found.append(meeting);
    }
    sortNewestFirst(found);
    QVariantList rows;
    for (qsizetype i = 0; i < found.size() && i < 50; ++i) {
        QVariantMap row{{u"id"_s, uuidText(found[i].id())}, {u"title"_s, found[i].title()}, {u"date"_s, toolDate(found[i].startedAt())}};
        if (m_config.meetingLinks)
            row.insert(u"link"_s, meetingWebLink(found[i].id()).toString());
        rows.append(row);
    }
    const Speaker &first = chosen.first();
    QVariantMap result{{u"name"_s, first.name()}, {u"meetingCount"_s, qint64(found.size())}, {u"meetings"_s, rows}};
    if (rows.size() < found.size())
        result.insert(u"meetingsTruncated"_s, true);
    QStringList names;
    for (const Speaker &person : chosen) {
        if (!names.contains(person.name()))
            names.append(person.name());
    }
    if (names.size() >= 2)
        result.insert(u"matchedNames"_s, names);
    addPersonFacts(first, result, true, ownerDepartment());
    const QString profile = first.autoProfile().trimmed();
    if (!profile.isEmpty())
        result.insert(u"profile"_s, profile);
    if (!found.isEmpty()) {
        result.insert(u"lastMet"_s, toolDate(found.first().startedAt()));
        result.insert(u"firstMet"_s, toolDate(found.last().startedAt()));
    }
    QList<ScenarioResult> scenarios;
    for (const Speaker &person : chosen)
        scenarios += liveModels(person.scenarioResults());
    if (!scenarios.isEmpty())
        result.insert(u"scenarioResults"_s, scenarioRows(scenarios, scenarios.size()));
    return render(result);
}

// ---- Projects -----------------------------------------------------------------------------------

QVariantMap AssistantTools::projectRow(const Project &project) const
{
    const QList<Meeting> meetings = meetingsInProjectSubtree(project);
    QVariantMap row{{u"id"_s, uuidText(project.id())},
                    {u"name"_s, project.name()},
                    {u"meetings"_s, qint64(meetings.size())},
                    {u"status"_s, Project::rawValue(project.status())}};
    QStringList ancestors;
    for (const ProjectTree::Node &node : m_projectTree.path(project.id()))
        ancestors.append(node.name);
    if (!ancestors.isEmpty())
        row.insert(u"parent"_s, ancestors.join(u" / "_s));
    QStringList children;
    for (const ProjectTree::Node &node : m_projectTree.children(project.id()))
        children.append(node.name);
    if (!children.isEmpty())
        row.insert(u"subprojects"_s, children);
    const QString note = project.note().trimmed();
    if (!note.isEmpty())
        row.insert(u"note"_s, cutWithNote(note, 400, cutMark));
    if (!meetings.isEmpty()) {
        const auto [earliest, latest] = std::minmax_element(meetings.cbegin(), meetings.cend(), [](const Meeting &a, const Meeting &b) {
            return a.startedAt() < b.startedAt();
        });
        row.insert(u"firstMeeting"_s, toolDate(earliest->startedAt()));
        row.insert(u"lastMeeting"_s, toolDate(latest->startedAt()));
    }
    return row;
}

QString AssistantTools::listProjects(const Arguments &arguments)
{
    report(Activity::Kind::listing);
    const qint64 limit = limitArgument(arguments.value(u"limit"_s), 100, 1);
    const QList<Project> projects = scopeProjects();
    QVariantList rows;
    for (qsizetype i = 0; i < projects.size() && i < limit; ++i)
        rows.append(projectRow(projects[i]));
    return render(listEnvelope(u"projects"_s, rows, projects.size()));
}

QString AssistantTools::getProject(const Arguments &arguments)
{
    const QList<Project> inScope = scopeProjects();
    QList<Project> candidates;
    const QJsonValue idValue = arguments.value(u"id"_s);
    if (idValue.isString() && !idValue.toString().trimmed().isEmpty()) {
        const std::optional<QUuid> id = uuidFromText(idValue.toString().trimmed());
        if (!id)
            return errorResult(u"некорректный id проекта"_s);
        for (const Project &project : inScope) {
            if (project.id() == *id)
                candidates.append(project);
        }
    } else {
        const std::optional<QString> name = lowercasedTextArgument(arguments.value(u"name"_s));
        if (!name)
            return errorResult(u"нужно название или id проекта"_s);
        for (const Project &project : inScope) {
            if (project.name().toLower().contains(*name))
                candidates.append(project);
        }
    }
    report(Activity::Kind::listing);
    if (candidates.isEmpty())
        return errorResult(u"проект не найден в текущей области"_s);
    const Project &project = candidates.first();
    QList<Meeting> meetings = meetingsInProjectSubtree(project);
    sortNewestFirst(meetings);
    QVariantList rows;
    for (qsizetype i = 0; i < meetings.size() && i < 50; ++i)
        rows.append(QVariantMap{{u"id"_s, uuidText(meetings[i].id())}, {u"title"_s, meetings[i].title()}, {u"date"_s, toolDate(meetings[i].startedAt())}});
    const QStringList participants = liveNames(participantsOf(meetings), &Speaker::name);
    QVariantMap result{{u"id"_s, uuidText(project.id())},
                       {u"name"_s, project.name()},
                       {u"status"_s, Project::rawValue(project.status())},
                       {u"meetingCount"_s, qint64(meetings.size())},
                       {u"meetings"_s, rows},
                       {u"participants"_s, participants}};
    if (rows.size() < meetings.size())
        result.insert(u"meetingsTruncated"_s, true);
    const QVariantMap row = projectRow(project);
    if (row.contains(u"parent"_s))
        result.insert(u"parent"_s, row.value(u"parent"_s));
    if (row.contains(u"subprojects"_s)) {
        result.insert(u"subprojects"_s, row.value(u"subprojects"_s));
        result.insert(u"scopeNote"_s, u"Встречи и участники включают подпроекты."_s);
    }
    const QString note = project.note().trimmed();
    if (!note.isEmpty())
        result.insert(u"note"_s, note);
    const QString summary = project.autoSummary().trimmed();
    if (!summary.isEmpty())
        result.insert(u"summary"_s, cutWithNote(summary, 6000, cutMark));
    if (!meetings.isEmpty()) {
        result.insert(u"lastMeeting"_s, toolDate(meetings.first().startedAt()));
        result.insert(u"firstMeeting"_s, toolDate(meetings.last().startedAt()));
    }
    const QList<ScenarioResult> scenarios = liveModels(project.scenarioResults());
    if (!scenarios.isEmpty())
        result.insert(u"scenarioResults"_s, scenarioRows(scenarios, scenarios.size()));
    return render(result);
}

// ---- Scenario results and statistics ------------------------------------------------------------

QString AssistantTools::getScenarioResults(const Arguments &arguments)
{
    const std::variant<Meeting, QString> meeting = meetingUnderKey(arguments, u"meeting_id"_s, u"нужен meeting_id"_s);
    if (const QString *error = std::get_if<QString>(&meeting))
        return errorResult(*error);
    report(Activity::Kind::reading, std::get<Meeting>(meeting).title());
    const qint64 limit = limitArgument(arguments.value(u"limit"_s), 20, 1);
    const QList<ScenarioResult> results = liveModels(std::get<Meeting>(meeting).scenarioResults());
    return render(listEnvelope(u"results"_s, scenarioRows(results, limit), results.size()));
}

QString AssistantTools::archiveStats(const Arguments &arguments)
{
    report(Activity::Kind::listing);
    const DateRange range = dateRange(arguments);
    if (range.error)
        return errorResult(*range.error);
    QList<Date> starts;
    double seconds = 0;
    for (const Meeting &meeting : m_config.pool) {
        if (!range.contains(meeting.startedAt()))
            continue;
        starts.append(meeting.startedAt());
        seconds += meeting.duration();
    }
    QVariantMap result{{u"meetingCount"_s, qint64(starts.size())},
                       {u"totalMinutes"_s, qint64(std::round(seconds / 60))},
                       {u"totalHours"_s, std::round(seconds / 360) / 10}};
    if (!starts.isEmpty()) {
        std::sort(starts.begin(), starts.end());
        result.insert(u"firstMeeting"_s, toolDate(starts.first()));
        result.insert(u"lastMeeting"_s, toolDate(starts.last()));
    }
    if (m_config.ownerLabel)
        result.insert(u"owner"_s, *m_config.ownerLabel);
    if (m_config.isoDates)
        result.insert(u"timeZone"_s, QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    return render(result);
}

} // namespace sayloom
