#include "mcp/MCPArchiveEdits.h"

#include "assistant/ChatTurn.h"
#include "assistant/Conversation.h"
#include "foundation/MeetingLinks.h"
#include "foundation/UuidText.h"
#include "mcp/MCPLog.h"
#include "mcp/MCPProjectFiling.h"
#include "projects/ProjectStore.h"
#include "projects/ProjectTree.h"
#include "records/Attachment.h"
#include "records/MeetingPhase.h"
#include "records/ScenarioResult.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace sayloom::MCPArchiveEdits {
namespace {

using MCPProjectFiling::projectPath;
using MCPProjectFiling::resultText;
using MCPProjectFiling::stringArgument;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

Json error(const QString &text)
{
    return Json{{"error", utf8(text)}};
}

Json annotations(bool destructive, bool idempotent)
{
    return Json{{"readOnlyHint", false}, {"destructiveHint", destructive}, {"idempotentHint", idempotent}, {"openWorldHint", false}};
}

int graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

Json saveRefusal(const QString &label, const QString &failure)
{
    MCPLog::append(u"запись: "_s + label + u" НЕ сохранено: "_s + failure);
    return error(u"не удалось сохранить изменения: "_s + failure);
}

Json projectEntry(const Project &project, const ProjectTree &tree)
{
    return Json{{"id", utf8(uuidText(project.id()))}, {"name", utf8(projectPath(project, tree))}};
}

bool hasChat(const Project &project, ModelContext &context)
{
    FetchDescriptor<Conversation> chats;
    chats.predicate = Predicate::equal(u"scopeRaw"_s, Conversation::scopeKey(Conversation::Scope::project(project.id())));
    try {
        for (const Conversation &chat : context.fetch(chats)) {
            if (!chat.turns().isEmpty())
                return true;
        }
    } catch (const std::exception &) {
    }
    return false;
}

} // namespace

const QSet<QString> &toolNames()
{
    static const QSet<QString> names{u"rename_meeting"_s, u"create_project"_s, u"rename_project"_s, u"delete_project"_s};
    return names;
}

const Json &tools()
{
    static const Json list = [] {
        const std::string limit = std::to_string(maxNameLength);
        const auto text = [](const std::string &description) { return Json{{"type", "string"}, {"description", description}}; };
        Json renameProjectProperties = MCPProjectFiling::projectReferenceProperties();
        renameProjectProperties["new_name"] = text("Новое название (не длиннее " + limit + " символов).");
        Json deleteProjectProperties = MCPProjectFiling::projectReferenceProperties();
        deleteProjectProperties["with_subprojects"] = Json{
            {"type", "boolean"},
            {"description", "Удалить вместе со всеми вложенными проектами (по умолчанию false — подпроекты переедут к "
                            "родителю удаляемого)."}};
        return Json::array(
            {Json{{"name", "rename_meeting"},
                  {"description", "Переименовать встречу Sayloom. Меняется только название — расшифровка, участники и всё "
                                  "остальное остаются. Возвращает прежнее и новое название (прежнее — чтобы можно было вернуть)."},
                  {"inputSchema",
                   {{"type", "object"},
                    {"properties",
                     {{"meeting_id", text("id встречи из list_meetings / search_transcripts.")},
                      {"title", text("Новое название (не длиннее " + limit + " символов).")}}},
                    {"required", Json::array({"meeting_id", "title"})}}},
                  {"annotations", annotations(true, true)}},
             Json{{"name", "create_project"},
                  {"description", "Создать проект Sayloom (можно вложенный — в родителя, глубина дерева не больше "
                                      + std::to_string(maxProjectDepth)
                                      + "). Если у того же родителя уже есть проект с точно таким названием, новый НЕ "
                                        "создаётся — вернётся существующий с alreadyExisted: true. Встречи в проект кладёт "
                                        "add_meetings_to_project."},
                  {"inputSchema",
                   {{"type", "object"},
                    {"properties",
                     {{"name", text("Название проекта (не длиннее " + limit + " символов).")},
                      {"parent_project_id", text("id родительского проекта из list_projects, если проект вложенный.")},
                      {"parent", text("Точное название или путь родительского проекта, если id неизвестен.")}}},
                    {"required", Json::array({"name"})}}},
                  {"annotations", annotations(false, true)}},
             Json{{"name", "rename_project"},
                  {"description", "Переименовать проект Sayloom. Встречи, заметка и материалы проекта не меняются. "
                                  "Возвращает прежнее и новое название."},
                  {"inputSchema",
                   {{"type", "object"}, {"properties", renameProjectProperties}, {"required", Json::array({"new_name"})}}},
                  {"annotations", annotations(true, true)}},
             Json{{"name", "delete_project"},
                  {"description",
                   "Удалить проект Sayloom. Встречи НЕ удаляются — пропадает только их связь с проектом; в ответе список "
                   "встреч, которые в нём лежали (чтобы при необходимости разложить их обратно). Подпроекты по умолчанию "
                   "поднимаются на уровень выше; with_subprojects: true удаляет и их. Проект с заметкой, материалами "
                   "(файлами), результатами сценариев или чатом ассистента удалить нельзя — это делает пользователь в "
                   "приложении. Перед вызовом подтверди удаление с пользователем."},
                  {"inputSchema", {{"type", "object"}, {"properties", deleteProjectProperties}, {"required", Json::array()}}},
                  {"annotations", annotations(true, true)}}});
    }();
    return list;
}

std::variant<QString, Json> validatedName(const Json &arguments, const char *field, bool slashAllowed)
{
    const QString fieldName = QString::fromLatin1(field);
    const auto value = arguments.find(field);
    if (value == arguments.end() || !value->is_string())
        return error(u"нужно поле "_s + fieldName);
    static const QRegularExpression lineBreaks(u"[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"_s);
    static const QRegularExpression edgeBlanks(u"^[ \\t]+|[ \\t]+$"_s);
    QStringList lines;
    for (QString line : QString::fromStdString(value->get<std::string>()).split(lineBreaks)) {
        line.remove(edgeBlanks);
        if (!line.isEmpty())
            lines.append(line);
    }
    const QString cleaned = lines.join(u' ');
    if (cleaned.isEmpty())
        return error(fieldName + u" не может быть пустым"_s);
    if (graphemeCount(cleaned) > maxNameLength)
        return error(fieldName + u" длиннее %1 символов — это похоже не на название"_s.arg(maxNameLength));
    if (!slashAllowed && cleaned.contains(u'/'))
        return error(u"«/» в названии проекта нельзя — это разделитель пути. Вложенный проект создают с parent / parent_project_id"_s);
    return cleaned;
}

QString run(const QString &name, const QString &arguments, const QList<Meeting> &pool, const QList<Project> &projects,
            ModelContext &context)
{
    const Json object = MCPProjectFiling::argumentsObject(arguments);
    if (name == u"rename_meeting"_s)
        return resultText(renameMeeting(object, pool, context));
    if (name == u"create_project"_s)
        return resultText(createProject(object, liveModels(projects), context));
    if (name == u"rename_project"_s)
        return resultText(renameProject(object, liveModels(projects), context));
    if (name == u"delete_project"_s)
        return resultText(deleteProject(object, liveModels(projects), context));
    return resultText(error(u"неизвестный инструмент записи: "_s + name));
}

Json renameMeeting(const Json &arguments, const QList<Meeting> &meetings, ModelContext &context)
{
    const std::optional<QString> idText = stringArgument(arguments, "meeting_id");
    if (!idText)
        return error(u"нужен meeting_id"_s);
    const std::optional<QUuid> id = MCPProjectFiling::uuidArgument(*idText);
    std::optional<Meeting> found;
    if (id) {
        for (const Meeting &meeting : liveModels(meetings)) {
            if (meeting.id() == *id) {
                found = meeting;
                break;
            }
        }
    }
    if (!found)
        return error(u"встреча не найдена: такой нет в архиве, или она ещё записывается"_s);
    const std::variant<QString, Json> title = validatedName(arguments, "title", true);
    if (const Json *refusal = std::get_if<Json>(&title))
        return *refusal;
    Meeting meeting = *found;
    const QString previous = meeting.title();
    const QString next = std::get<QString>(title);
    const QString meetingID = uuidText(meeting.id());
    if (previous != next) {
        meeting.setTitle(next);
        const QString label = u"rename_meeting "_s + meetingID;
        if (const std::optional<QString> failure = MCPProjectFiling::saveFailure(context, label)) {
            meeting.setTitle(previous);
            return saveRefusal(label, *failure);
        }
        MCPLog::append(u"запись: rename_meeting %1: «%2» → «%3»"_s.arg(meetingID, previous, next));
    }
    return Json{{"meeting",
                 {{"id", utf8(meetingID)},
                  {"title", utf8(next)},
                  {"link", utf8(meetingWebLink(meeting.id()).toString())},
                  {"appLink", utf8(meetingAppLink(meeting.id()).toString())}}},
                {"previousTitle", utf8(previous)},
                {"changed", previous != next}};
}

Json createProject(const Json &arguments, const QList<Project> &projects, ModelContext &context)
{
    const std::variant<QString, Json> cleaned = validatedName(arguments, "name", false);
    if (const Json *refusal = std::get_if<Json>(&cleaned))
        return *refusal;
    const QString name = std::get<QString>(cleaned);
    const ProjectTree tree(projects);
    std::optional<Project> parent;
    if (stringArgument(arguments, "parent_project_id") || stringArgument(arguments, "parent")) {
        std::variant<Project, Json> resolved = MCPProjectFiling::resolveProject(arguments, projects, "parent_project_id", "parent");
        if (const Json *refusal = std::get_if<Json>(&resolved))
            return *refusal;
        parent = std::get<Project>(resolved);
    }
    const std::optional<QUuid> parentID = parent ? std::optional(parent->id()) : std::nullopt;
    const QString wanted = MCPProjectFiling::normalizedName(name);
    for (const ProjectTree::Node &sibling : tree.children(parentID)) {
        if (MCPProjectFiling::normalizedName(sibling.name) != wanted)
            continue;
        for (const Project &project : projects) {
            if (project.id() == sibling.id)
                return Json{{"project", projectEntry(project, tree)}, {"alreadyExisted", true}};
        }
    }
    if (parent && tree.depth(parent->id()) + 1 > maxProjectDepth)
        return error(u"слишком глубоко: дерево проектов не глубже %1 уровней — выбери родителя выше"_s.arg(maxProjectDepth));
    std::optional<Project> created = ProjectStore::createProject(name, context);
    if (!created)
        return error(u"пустое название"_s);
    QList<Project> withNew = projects;
    withNew.append(*created);
    if (parent && !ProjectStore::move(*created, parentID, ProjectTree(withNew))) {
        context.remove(*created);
        return error(u"не удалось вложить проект в «"_s + parent->name() + u'»');
    }
    const QString label = u"create_project «"_s + name + u'»';
    if (const std::optional<QString> failure = MCPProjectFiling::saveFailure(context, label)) {
        context.remove(*created);
        return saveRefusal(label, *failure);
    }
    const ProjectTree after(withNew);
    MCPLog::append(u"запись: create_project %1 «%2»"_s.arg(uuidText(created->id()), projectPath(*created, after)));
    return Json{{"project", projectEntry(*created, after)}, {"alreadyExisted", false}};
}

Json renameProject(const Json &arguments, const QList<Project> &projects, ModelContext &context)
{
    std::variant<Project, Json> resolved = MCPProjectFiling::resolveProject(arguments, projects, "project_id", "project");
    if (const Json *refusal = std::get_if<Json>(&resolved))
        return *refusal;
    Project project = std::get<Project>(resolved);
    const std::variant<QString, Json> cleaned = validatedName(arguments, "new_name", false);
    if (const Json *refusal = std::get_if<Json>(&cleaned))
        return *refusal;
    const QString previous = project.name();
    const QString next = std::get<QString>(cleaned);
    if (previous != next) {
        ProjectStore::rename(project, next);
        const QString label = u"rename_project "_s + uuidText(project.id());
        if (const std::optional<QString> failure = MCPProjectFiling::saveFailure(context, label)) {
            project.setName(previous);
            return saveRefusal(label, *failure);
        }
        MCPLog::append(u"запись: rename_project %1: «%2» → «%3»"_s.arg(uuidText(project.id()), previous, next));
    }
    return Json{{"project", projectEntry(project, ProjectTree(projects))}, {"previousName", utf8(previous)}, {"changed", previous != next}};
}

Json deleteProject(const Json &arguments, const QList<Project> &projects, ModelContext &context)
{
    std::variant<Project, Json> resolved = MCPProjectFiling::resolveProject(arguments, projects, "project_id", "project");
    if (const Json *refusal = std::get_if<Json>(&resolved))
        return *refusal;
    const Project project = std::get<Project>(resolved);
    bool withSubprojects = false;
    if (const auto value = arguments.find("with_subprojects"); value != arguments.end() && !value->is_null()) {
        const std::optional<bool> flag = MCPProjectFiling::boolArgument(*value);
        if (!flag)
            return error(u"with_subprojects должно быть true или false"_s);
        withSubprojects = *flag;
    }
    const ProjectTree tree(projects);
    const QList<QUuid> affectedIDs = ProjectStore::subtreeIDs(project, withSubprojects, projects);
    QList<Project> affected;
    for (const Project &candidate : projects) {
        if (affectedIDs.contains(candidate.id()))
            affected.append(candidate);
    }

    Json protectedProjects = Json::array();
    for (const Project &candidate : std::as_const(affected)) {
        const bool note = !candidate.note().trimmed().isEmpty();
        const qsizetype attachments = liveModels(candidate.attachments()).size();
        const qsizetype results = liveModels(candidate.scenarioResults()).size();
        const bool chat = hasChat(candidate, context);
        if (note || attachments > 0 || results > 0 || chat)
            protectedProjects.push_back(Json{{"id", utf8(uuidText(candidate.id()))},
                                             {"name", utf8(projectPath(candidate, tree))},
                                             {"hasNote", note},
                                             {"attachmentCount", attachments},
                                             {"scenarioResultCount", results},
                                             {"hasChat", chat}});
    }
    if (!protectedProjects.empty()) {
        Json refusal = error(u"у проекта есть заметка, материалы, результаты сценариев или чат с ассистентом — через MCP такой "
                             u"проект не удаляется. Удалить его может пользователь в приложении"_s);
        refusal["protectedProjects"] = protectedProjects;
        return refusal;
    }

    Json deleted = Json::array();
    QStringList logEntries;
    for (const Project &candidate : std::as_const(affected)) {
        Json meetings = Json::array();
        QStringList meetingIDs;
        for (const Meeting &meeting : liveModels(candidate.meetings())) {
            if (meeting.phase() == MeetingPhase::recording)
                continue;
            meetings.push_back(Json{{"id", utf8(uuidText(meeting.id()))}, {"title", utf8(meeting.title())}});
            meetingIDs.append(uuidText(meeting.id()));
        }
        const QString path = projectPath(candidate, tree);
        deleted.push_back(Json{{"id", utf8(uuidText(candidate.id()))}, {"name", utf8(path)}, {"meetings", meetings}});
        logEntries.append(u"%1 «%2» встречи [%3]"_s.arg(uuidText(candidate.id()), path, meetingIDs.join(u',')));
    }
    Json movedUp = Json::array();
    if (!withSubprojects) {
        for (const ProjectTree::Node &child : tree.children(project.id()))
            movedUp.push_back(utf8(uuidText(child.id)));
    }

    // The deletion is made and saved in a context of its own: when the save fails, dropping that
    // context undoes all of it (the projects, the children's new parents, the meeting links),
    // and the main context never held the half-done deletion. A successful save reaches the
    // main context like any other.
    const QString label = u"delete_project "_s + uuidText(project.id());
    std::unique_ptr<ModelContext> deletion = context.container().makeContext();
    FetchDescriptor<Project> named;
    named.predicate = Predicate::equal(u"id"_s, project.id());
    std::optional<QString> failure;
    try {
        const QList<Project> stored = deletion->fetch(named);
        if (stored.isEmpty())
            throw std::runtime_error("проект ещё не записан в базу");
        ProjectStore::deleteProject(stored.first(), withSubprojects ? ProjectStore::DeleteStrategy::withSubtree
                                                                    : ProjectStore::DeleteStrategy::reparentChildren,
                                    *deletion);
        failure = MCPProjectFiling::saveFailure(*deletion, label);
    } catch (const std::exception &thrown) {
        failure = QString::fromUtf8(thrown.what());
    }
    if (failure) {
        deletion->rollback();
        MCPLog::append(u"запись: "_s + label + u" НЕ сохранено: "_s + *failure);
        return error(u"не удалось сохранить удаление в базу: "_s + *failure + u". Проект не удалён"_s);
    }
    MCPLog::append(u"запись: delete_project (%1): %2"_s.arg(withSubprojects ? u"с поддеревом"_s : u"подпроекты вверх"_s,
                                                            logEntries.join(u"; "_s)));
    Json result{{"deleted", deleted}, {"note", "Встречи не удалены — у них пропала только связь с удалёнными проектами."}};
    if (!movedUp.empty())
        result["subprojectsMovedUp"] = movedUp;
    return result;
}

} // namespace sayloom::MCPArchiveEdits
