// The question's scope, pool of meetings and prompt pieces, and the two ways of answering over
// them: the archive tools driven by the model, and the answer over meetings chosen in advance.

#include "assistant/AssistantViewModel.h"

#include "assistant/AssistantStyle.h"
#include "assistant/HelpCorpus.h"
#include "assistant/MeetingAssistant.h"
#include "assistant/MeetingDateFilter.h"
#include "assistanttools/AssistantToolCatalogue.h"
#include "calendar/ArchiveCalendar.h"
#include "editing/RussianTexts.h"
#include "foundation/UnicodeText.h"
#include "records/ScenarioResult.h"
#include "recognition/SpeakerStore.h"
#include "search/SearchIndexWarmUp.h"
#include "search/TranscriptSearchIndex.h"
#include "settings/AppSettings.h"
#include "settings/LanguageModelSettings.h"
#include "store/ModelContext.h"

#include <QDateTime>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

std::optional<QString> nonEmpty(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text;
}

// `first` and `second` joined by one space; either may be missing.
std::optional<QString> joined(const std::optional<QString> &first, const std::optional<QString> &second)
{
    if (!first)
        return second;
    if (!second)
        return first;
    return QString(*first + u' ' + *second);
}

QList<Meeting> newestFirst(QList<Meeting> meetings)
{
    std::stable_sort(meetings.begin(), meetings.end(),
                     [](const Meeting &a, const Meeting &b) { return a.startedAt() > b.startedAt(); });
    return meetings;
}

QString withFullStop(const QString &text)
{
    return text.endsWith(u'.') ? text : text + u'.';
}

} // namespace

// ---- Pure pieces ----------------------------------------------------------------------------------

std::pair<Date, Date> AssistantViewModel::dayInterval(Date date, const QTimeZone &zone)
{
    const ArchiveCalendar calendar = ArchiveCalendarClock::calendar(zone);
    const Date start = calendar.startOfDay(date).value_or(date);
    const std::optional<Date> next = calendar.addingDays(start, 1);
    return {start, next ? *next : Date(start.secondsSince1970() + 86400)};
}

std::optional<QString> AssistantViewModel::scopeFraming(const Conversation::Scope &scope, const QString &scopeTitle)
{
    const QString title = scopeTitle.trimmed();
    const bool titled = !title.isEmpty();
    if (std::holds_alternative<Conversation::Scope::Project>(scope.value))
        return u"это встречи "_s + (titled ? QString(u"проекте «"_s + title + u"»"_s) : u"одном проекте"_s)
            + u". Вопросы — про этот проект; отвечай по этим встречам."_s;
    if (std::holds_alternative<Conversation::Scope::Day>(scope.value))
        return u"это встречи "_s + (titled ? QString(u"за "_s + title) : u"одного дня"_s)
            + u". Вопросы — про этот день; отвечай по этим встречам."_s;
    if (std::holds_alternative<Conversation::Scope::Person>(scope.value))
        return u"это встречи с участием "_s + (titled ? QString(u"«"_s + title + u"»"_s) : u"одного участника"_s)
            + u". Вопросы — про этого человека; отвечай о нём по этим встречам."_s;
    if (std::holds_alternative<Conversation::Scope::Meeting>(scope.value))
        return u"это разговор об "_s + (titled ? QString(u"встречей «"_s + title + u"»"_s) : u"одной встречей"_s)
            + u". Отвечай только про неё."_s;
    return std::nullopt;
}

QString AssistantViewModel::projectDescription(const Project &project, const QString &parentPath,
                                               const QStringList &childNames)
{
    QString text = u"Статус проекта: "_s + Project::label(project.status()).toLower() + u"."_s;
    if (!parentPath.isEmpty())
        text += u" Это подпроект внутри «"_s + parentPath + u"»."_s;
    if (!childNames.isEmpty())
        text += u" У проекта есть подпроекты: "_s + childNames.join(u", "_s)
            + u". Встречи этих подпроектов тоже входят в разговор."_s;
    const QString note = project.note().trimmed();
    if (!note.isEmpty())
        text += u" Описание проекта: "_s + withFullStop(note);
    const QString summary = project.autoSummary().trimmed();
    if (!summary.isEmpty())
        text += u" Сводка по проекту: "_s + summary;
    QList<ScenarioResult> results = liveModels(project.scenarioResults());
    std::stable_sort(results.begin(), results.end(),
                     [](const ScenarioResult &a, const ScenarioResult &b) { return a.createdAt() > b.createdAt(); });
    for (const ScenarioResult &result : results) {
        QString markdown = result.markdown().trimmed();
        if (markdown.isEmpty())
            continue;
        if (graphemeCount(markdown) > scenarioResultLimit)
            markdown = leadingGraphemes(markdown, scenarioResultLimit) + u"…"_s;
        text += u"\n\nРезультат сценария «"_s + result.scenarioName() + u"» по проекту:\n"_s + markdown;
    }
    return text;
}

std::optional<QString> AssistantViewModel::personDescription(const Speaker &person,
                                                             const std::optional<QString> &ownerDepartment)
{
    QStringList facts;
    const QString roleAndCompany = person.roleAndCompany();
    if (!roleAndCompany.isEmpty())
        facts.append(roleAndCompany);
    if (const std::optional<Speaker::Relation> relation = person.relation())
        facts.append(u"по отношению к пользователю — "_s + Speaker::label(*relation).toLower());
    const QString department = person.department().trimmed();
    if (!department.isEmpty()) {
        switch (person.orgProximity(ownerDepartment.value_or(QString()))) {
        case Speaker::OrgProximity::ownTeam:
            facts.append(u"подразделение «"_s + department + u"» — это команда самого пользователя"_s);
            break;
        case Speaker::OrgProximity::adjacent:
            facts.append(u"из смежного подразделения «"_s + department + u"»"_s);
            break;
        case Speaker::OrgProximity::unknown:
            facts.append(u"подразделение «"_s + department + u"»"_s);
            break;
        }
    }
    QString text;
    if (!facts.isEmpty())
        text = u"Об этом человеке: "_s + facts.join(u"; "_s) + u"."_s;
    const QString note = person.note().trimmed();
    if (!note.isEmpty())
        text += (text.isEmpty() ? u"Заметка пользователя об этом человеке: "_s : u" Заметка пользователя: "_s)
            + withFullStop(note);
    const QString profile = person.autoProfile().trimmed();
    if (!profile.isEmpty())
        text += (text.isEmpty() ? u"Профиль человека: "_s : u" Профиль человека: "_s) + profile;
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QList<Project> AssistantViewModel::scopedProjects(const Conversation::Scope &scope, const ProjectTree &tree,
                                                  const QList<Project> &projects)
{
    const auto *project = std::get_if<Conversation::Scope::Project>(&scope.value);
    if (!project)
        return {};
    QSet<QUuid> ids = tree.scopeIDs(project->id, false);
    for (const ProjectTree::Node &node : tree.path(project->id))
        ids.insert(node.id);
    ids.insert(project->id);
    QList<Project> result;
    for (const Project &candidate : projects) {
        if (ids.contains(candidate.id()))
            result.append(candidate);
    }
    return result;
}

QList<Project> AssistantViewModel::projectsForMeetings(const QList<Meeting> &meetings, const QList<Project> &base,
                                                       const ProjectTree &tree, const QHash<QUuid, Project> &projectsByID)
{
    // Kept in insertion order; a later entry for an id replaces the earlier one in place.
    QList<QUuid> order;
    QHash<QUuid, Project> byID;
    const auto put = [&](const Project &project) {
        if (!byID.contains(project.id()))
            order.append(project.id());
        byID.insert(project.id(), project);
    };
    for (const Project &project : base)
        put(project);
    for (const Meeting &meeting : meetings) {
        for (const Project &project : liveModels(meeting.projects())) {
            put(project);
            for (const ProjectTree::Node &node : tree.path(project.id())) {
                const auto found = projectsByID.constFind(node.id);
                if (found != projectsByID.constEnd())
                    put(*found);
            }
        }
    }
    QList<Project> result;
    for (const QUuid &id : order)
        result.append(*byID.constFind(id));
    std::stable_sort(result.begin(), result.end(),
                     [](const Project &a, const Project &b) { return plainStringLess(a.name(), b.name()); });
    return result;
}

QList<Meeting> AssistantViewModel::recentMeetings(const QList<Meeting> &meetings)
{
    QList<Meeting> sorted = newestFirst(meetings);
    return sorted.mid(0, recentMeetingsCount);
}

ChatProvenance AssistantViewModel::provenance(const LLMCorrectionService::Config &config, bool agentic)
{
    ChatProvenance result;
    if (const CLISpec *spec = config.backend.cliSpec())
        result.backend = spec->kind == CLIKind::codex ? u"codex"_s : u"claudeCode"_s;
    else
        result.backend = u"api"_s;
    result.model = config.model;
    result.agentic = agentic;
    return result;
}

qsizetype AssistantViewModel::perMeetingBudget(const LLMCorrectionService::Config &config)
{
    return config.backend.isCLI() ? MeetingAssistant::cliPerMeetingBudget : MeetingAssistant::apiPerMeetingBudget;
}

AssistantViewModel::History AssistantViewModel::boundedHistory(const History &history, qsizetype budget)
{
    qsizetype used = 0;
    qsizetype first = history.size();
    while (first > 0) {
        const qsizetype length = graphemeCount(history[first - 1].second);
        if (used + length > budget)
            break;
        used += length;
        --first;
    }
    return history.mid(first);
}

// ---- The question's scope -------------------------------------------------------------------------

AssistantViewModel::PreparedQuestion AssistantViewModel::prepareQuestion(const QString &question,
                                                                         const Conversation &conversation,
                                                                         ModelContext &context)
{
    PreparedQuestion prepared;
    prepared.scope = conversation.scope();
    const QString scopeTitle = conversation.scopeTitle();
    const Date now = Date::now();
    prepared.now = MeetingAssistant::longDateText(now);
    prepared.framing = scopeFraming(prepared.scope, scopeTitle);

    std::optional<Speaker> owner;
    QList<Meeting> meetings;
    QList<Project> projects;
    try {
        owner = SpeakerStore::localUser(context);
        meetings = liveModels(context.fetch<Meeting>());
        projects = liveModels(context.fetch<Project>());
    } catch (const std::exception &) {
        // An archive that cannot be read is not an empty one.
        prepared.readFailed = true;
        return prepared;
    }
    prepared.ownerLine = MeetingAssistant::ownerLine(owner ? std::optional<QString>(owner->name()) : std::nullopt);
    prepared.style = AppSettings::assistantStyle().instructions();
    prepared.help = HelpCorpus::promptSection(question);

    meetings.removeIf([](const Meeting &meeting) { return meeting.phase() == MeetingPhase::recording; });
    prepared.projects = projects;
    prepared.projectTree = ProjectTree(projects);
    for (const Project &project : projects)
        prepared.projectsByID.insert(project.id(), project);

    const Conversation::Scope &scope = prepared.scope;
    QList<Meeting> scoped;
    if (const auto *person = std::get_if<Conversation::Scope::Person>(&scope.value)) {
        for (const Meeting &meeting : meetings) {
            const QList<Speaker> participants = liveModels(meeting.participantSpeakers());
            if (std::any_of(participants.begin(), participants.end(),
                            [&](const Speaker &speaker) { return speaker.id() == person->id; }))
                scoped.append(meeting);
        }
    } else if (const auto *single = std::get_if<Conversation::Scope::Meeting>(&scope.value)) {
        for (const Meeting &meeting : meetings) {
            if (meeting.id() == single->id)
                scoped.append(meeting);
        }
    } else if (const auto *project = std::get_if<Conversation::Scope::Project>(&scope.value)) {
        const QSet<QUuid> ids = prepared.projectTree.scopeIDs(project->id, false);
        for (const Meeting &meeting : meetings) {
            const QList<Project> own = liveModels(meeting.projects());
            if (std::any_of(own.begin(), own.end(), [&](const Project &p) { return ids.contains(p.id()); }))
                scoped.append(meeting);
        }
    } else if (const auto *day = std::get_if<Conversation::Scope::Day>(&scope.value)) {
        const auto [start, end] = dayInterval(day->start);
        for (const Meeting &meeting : meetings) {
            if (meeting.startedAt() >= start && meeting.startedAt() < end)
                scoped.append(meeting);
        }
    } else {
        scoped = meetings;
    }

    const bool periodApplies = !std::holds_alternative<Conversation::Scope::Meeting>(scope.value)
        && !std::holds_alternative<Conversation::Scope::Day>(scope.value);
    const std::optional<MeetingDateFilter::Window> window =
        periodApplies ? MeetingDateFilter::window(question, now, ArchiveCalendarClock::calendar()) : std::nullopt;
    if (window) {
        QList<Meeting> inWindow;
        for (const Meeting &meeting : scoped) {
            if (meeting.startedAt() >= window->start && meeting.startedAt() <= window->end)
                inWindow.append(meeting);
        }
        if (!inWindow.isEmpty()) {
            appendCoverageNote(u"Отобраны встречи за период «"_s + window->label + u"» — "_s
                               + meetingsCountText(inWindow.size()) + u"."_s);
        } else {
            prepared.readyAnswer = QString(u"За период «"_s + window->label
                                           + u"» встреч не нашёл. Попробуй другой период или уточни запрос."_s);
        }
        prepared.pool = inWindow;
    } else {
        prepared.pool = scoped;
    }

    if (const auto *person = std::get_if<Conversation::Scope::Person>(&scope.value)) {
        std::optional<Speaker> found;
        for (const Meeting &meeting : prepared.pool) {
            for (const Speaker &speaker : liveModels(meeting.participantSpeakers())) {
                if (speaker.id() == person->id) {
                    found = speaker;
                    break;
                }
            }
            if (found)
                break;
        }
        if (found) {
            const std::optional<QString> department = owner ? std::optional<QString>(owner->department()) : std::nullopt;
            prepared.framing = joined(prepared.framing, personDescription(*found, department));
        }
    }
    if (const auto *project = std::get_if<Conversation::Scope::Project>(&scope.value)) {
        const auto found = prepared.projectsByID.constFind(project->id);
        if (found != prepared.projectsByID.constEnd()) {
            QStringList path;
            for (const ProjectTree::Node &node : prepared.projectTree.path(project->id))
                path.append(node.name);
            QStringList children;
            for (const ProjectTree::Node &node : prepared.projectTree.children(project->id))
                children.append(node.name);
            prepared.framing =
                joined(prepared.framing, projectDescription(*found, path.join(u" / "_s), children));
        }
    }
    prepared.projectsInScope = scopedProjects(scope, prepared.projectTree, projects);
    return prepared;
}

// ---- Answer over meetings chosen in advance -------------------------------------------------------

QCoro::Task<AssistantViewModel::Answer> AssistantViewModel::answerFromContext(QString question, History history,
                                                                             PreparedQuestion prepared,
                                                                             LLMCorrectionService::Config config,
                                                                             CancellationToken token)
{
    const bool cli = config.backend.isCLI();
    const qsizetype indexBudget = cli ? MeetingAssistant::cliIndexBudget : MeetingAssistant::apiIndexBudget;
    const qsizetype materialsCap = cli ? cliMaterialsCap : apiMaterialsCap;
    const qsizetype totalBudget = cli ? MeetingAssistant::cliContextBudget : MeetingAssistant::apiContextBudget;
    const qsizetype meetingBudget = perMeetingBudget(config);
    const QList<Meeting> &candidates = prepared.pool;

    QList<Meeting> chosen;
    if (candidates.size() <= MeetingAssistant::selectionThreshold) {
        chosen = newestFirst(candidates);
    } else {
        setStage(Stage::selecting());
        const MeetingAssistant::IndexResult index = MeetingAssistant::indexEntries(candidates, indexBudget);
        if (index.truncated)
            appendCoverageNote(indexCutNote);
        QList<QUuid> selected;
        bool selectionFailed = false;
        try {
            selected = co_await m_service.selectMeetings(question, MeetingAssistant::indexJSON(index.entries), prepared.now,
                                                         prepared.framing, prepared.ownerLine, config, token);
        } catch (const CancellationError &) {
            throw;
        } catch (const std::exception &) {
            selectionFailed = true;
        }
        if (selectionFailed) {
            chosen = recentMeetings(candidates);
            appendCoverageNote(selectionFailedNote);
        } else {
            QHash<QUuid, Meeting> byID;
            for (const Meeting &meeting : candidates) {
                if (!byID.contains(meeting.id()))
                    byID.insert(meeting.id(), meeting);
            }
            // A meeting named twice by the model enters the context (and the sources) once.
            QSet<QUuid> taken;
            for (const QUuid &id : selected) {
                const auto found = byID.constFind(id);
                if (found == byID.constEnd() || taken.contains(id))
                    continue;
                taken.insert(id);
                chosen.append(*found);
            }
            if (chosen.isEmpty())
                chosen = recentMeetings(candidates);
        }
    }

    const QList<Project> materialProjects =
        projectsForMeetings(chosen, prepared.projectsInScope, prepared.projectTree, prepared.projectsByID);
    const std::optional<QString> materials = MeetingAssistant::projectMaterialsSection(materialProjects, materialsCap);
    const qsizetype materialsLength = materials ? graphemeCount(*materials) : 0;
    const qsizetype budget = std::max(meetingBudgetFloor, totalBudget - materialsLength);
    const MeetingAssistant::AssembledContext assembled = MeetingAssistant::assemble(chosen, meetingBudget, budget);
    setStage(Stage::reading(assembled.includedCount));
    if (assembled.droppedCount >= 1)
        appendCoverageNote(u"Несколько встреч не поместились по объёму — учтены самые релевантные ("_s
                           + meetingsCountText(assembled.includedCount) + u")."_s);

    QString contextText;
    if (!materials)
        contextText = assembled.text;
    else if (assembled.text.isEmpty())
        contextText = *materials;
    else
        contextText = *materials + MeetingAssistant::blockSeparator + assembled.text;

    const QList<Meeting> sources = chosen.mid(0, assembled.includedCount);
    const History sent = boundedHistory(history, meetingBudget);
    const LLMCorrectionService::AnswerNotes notes{prepared.framing, prepared.ownerLine, prepared.style, prepared.help};

    setStreamingText(QString(u""_s));
    std::weak_ptr<AssistantViewModel> weak = weak_from_this();
    const LLMCorrectionService::PartialText onPartial = [weak](QString partial) -> QCoro::Task<> {
        if (std::shared_ptr<AssistantViewModel> self = weak.lock())
            self->setStreamingText(partial);
        co_return;
    };
    QString text;
    std::exception_ptr streamFailure;
    try {
        text = co_await m_service.streamAnswer(question, contextText, sent, prepared.now, notes, config, onPartial, token);
    } catch (const CancellationError &) {
        throw;
    } catch (...) {
        streamFailure = std::current_exception();
    }
    if (streamFailure) {
        if (m_streamingText && !m_streamingText->isEmpty()) {
            setStreamingText(std::nullopt);
            std::rethrow_exception(streamFailure);
        }
        // Nothing was shown yet: the same request once more, whole.
        text = co_await m_service.answer(question, contextText, sent, prepared.now, notes, config, token);
    }
    co_return Answer{text, sources};
}

// ---- Agentic tool loop ----------------------------------------------------------------------------

namespace {

QCoro::Task<QString> runTool(AssistantTools *tools, QString name, QString arguments)
{
    co_return co_await tools->execute(std::move(name), std::move(arguments));
}

QCoro::Task<std::optional<AssistantTools::RecognitionAudit>> auditFor(std::weak_ptr<AssistantViewModel> weak,
                                                                      ModelContext *context, CancellationToken token)
{
    std::shared_ptr<AssistantViewModel> self = weak.lock();
    if (!self)
        co_return std::nullopt;
    co_return co_await self->recognitionAudit(*context, token);
}

} // namespace

QCoro::Task<AssistantViewModel::Answer> AssistantViewModel::agenticAnswer(QString question, History history,
                                                                         PreparedQuestion prepared,
                                                                         LLMCorrectionService::Config config,
                                                                         ModelContext *context, CancellationToken token)
{
    if (!m_searchIndex.uncachedMeetingIDs(prepared.pool).isEmpty())
        setStage(Stage::indexing());
    co_await m_warmUp.warm(prepared.pool);
    token.throwIfCancelled();

    AssistantTools::Config toolsConfig;
    toolsConfig.pool = prepared.pool;
    toolsConfig.allProjects = prepared.projects;
    toolsConfig.projectsInScope = prepared.projectsInScope;
    toolsConfig.transcriptCharLimit = toolTranscriptLimit;
    auto tools = std::make_unique<AssistantTools>(toolsConfig, m_searchIndex);
    std::weak_ptr<AssistantViewModel> weak = weak_from_this();
    tools->onActivity = [weak](const AssistantTools::Activity &activity) {
        std::shared_ptr<AssistantViewModel> self = weak.lock();
        if (!self)
            return;
        switch (activity.kind) {
        case AssistantTools::Activity::Kind::searching:
            self->setStage(Stage::searching(activity.text));
            break;
        case AssistantTools::Activity::Kind::reading:
            self->setStage(Stage::readingMeeting(activity.text));
            break;
        case AssistantTools::Activity::Kind::listing:
            self->setStage(Stage::gathering());
            break;
        }
    };
    tools->onRecognitionHealth = [weak, context, token]() { return auditFor(weak, context, token); };
    setStage(Stage::thinking());

    LLMCorrectionService::AgentRequest request;
    request.question = question;
    request.history = boundedHistory(history, perMeetingBudget(config));
    request.now = prepared.now;
    request.contextNote = nonEmpty(prepared.framing);
    request.ownerNote = prepared.ownerLine;
    request.styleNote = prepared.style;
    request.toolsJSON = AssistantToolCatalogue::catalogueJSON();
    request.turnLimit = config.backend.isCLI() ? cliTurnLimit : apiTurnLimit;
    request.selfCheck = AppSettings::assistantReflection();

    AssistantTools *toolsPointer = tools.get();
    const LLMCorrectionService::ExecuteTool execute = [toolsPointer](QString name, QString arguments) {
        return runTool(toolsPointer, std::move(name), std::move(arguments));
    };
    const QString answer = co_await m_service.agentChat(request, config, execute, {}, {}, token);

    QHash<QUuid, Meeting> byID;
    for (const Meeting &meeting : prepared.pool) {
        if (!byID.contains(meeting.id()))
            byID.insert(meeting.id(), meeting);
    }
    QList<Meeting> sources;
    for (const QUuid &id : tools->touchedMeetingIDs()) {
        const auto found = byID.constFind(id);
        if (found != byID.constEnd())
            sources.append(*found);
    }
    co_return Answer{answer, sources};
}

} // namespace sayloom
