#include "mcp/MCPProjectFiling.h"

#include "foundation/UuidText.h"
#include "mcp/MCPLog.h"
#include "mcp/MCPServer.h"
#include "projects/ProjectStore.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace sayloom::MCPProjectFiling {
namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

Json error(const QString &text)
{
    return Json{{"error", utf8(text)}};
}

Json meetingEntry(const Meeting &meeting)
{
    return Json{{"id", utf8(uuidText(meeting.id()))}, {"title", utf8(meeting.title())}};
}

void apply(const QList<Meeting> &meetings, bool add, Project &project)
{
    for (const Meeting &meeting : meetings) {
        if (add)
            ProjectStore::addMeeting(meeting, project);
        else
            ProjectStore::removeMeeting(meeting, project);
    }
}

} // namespace

const QSet<QString> &toolNames()
{
    static const QSet<QString> names{u"add_meetings_to_project"_s, u"remove_meetings_from_project"_s};
    return names;
}

const Json &projectReferenceProperties()
{
    static const Json properties{
        {"project_id",
         {{"type", "string"},
          {"description", "id проекта из list_projects. Предпочтительный способ: названия повторяются в дереве проектов."}}},
        {"project",
         {{"type", "string"},
          {"description", "Точное название проекта или путь «Родитель / Проект» (без учёта регистра), если id неизвестен. "
                          "Подстрока НЕ подходит; при нескольких совпадениях вернётся ошибка со списком кандидатов."}}}};
    return properties;
}

const Json &tools()
{
    static const Json list = [] {
        Json properties = projectReferenceProperties();
        std::string description = "id встреч из list_meetings / search_transcripts (не больше ";
        description.append(std::to_string(maxMeetingsPerCall)).append(" за вызов).");
        properties["meeting_ids"] = Json{{"type", "array"}, {"items", {{"type", "string"}}}, {"description", description}};
        const Json schema{{"type", "object"}, {"properties", properties}, {"required", Json::array({"meeting_ids"})}};
        const auto annotations = [](bool destructive) {
            return Json{{"readOnlyHint", false}, {"destructiveHint", destructive}, {"idempotentHint", true}, {"openWorldHint", false}};
        };
        return Json::array(
            {Json{{"name", "add_meetings_to_project"},
                  {"description",
                   "Положить встречи в СУЩЕСТВУЮЩИЙ проект Sayloom (если нужного нет — создай его через create_project, когда "
                   "этот инструмент доступен, иначе попроси пользователя создать проект в приложении). Встреча может лежать в "
                   "нескольких проектах сразу; уже лежащие там пропускаются. Передавай встречи пачкой одним вызовом. "
                   "Возвращает, что добавлено, что уже было и что не найдено."},
                  {"inputSchema", schema},
                  {"annotations", annotations(false)}},
             Json{{"name", "remove_meetings_from_project"},
                  {"description",
                   "Убрать встречи из проекта Sayloom. Удаляется ТОЛЬКО связь встречи с проектом: сама встреча, её "
                   "расшифровка и проект остаются. Возвращает, что убрано и чего в проекте не было."},
                  {"inputSchema", schema},
                  {"annotations", annotations(true)}}});
    }();
    return list;
}

Json argumentsObject(const QString &arguments)
{
    const std::optional<Json> value = MCPServer::parse(arguments);
    return value && value->is_object() ? *value : Json::object();
}

QString resultText(const Json &result)
{
    return MCPServer::compactText(result).value_or(u"{\"error\":\"ошибка сериализации\"}"_s);
}

std::optional<QString> stringArgument(const Json &arguments, const char *field)
{
    const auto value = arguments.find(field);
    if (value == arguments.end() || !value->is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(value->get<std::string>()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<bool> boolArgument(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed().toLower();
        if (text == u"true"_s)
            return true;
        if (text == u"false"_s)
            return false;
    }
    return std::nullopt;
}

std::optional<QUuid> uuidArgument(const QString &text)
{
    const QUuid id = QUuid::fromString(text.trimmed());
    if (id.isNull())
        return std::nullopt;
    return id;
}

QString normalizedName(const QString &text)
{
    QStringList pieces;
    for (const QString &piece : text.split(u'/', Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed().toLower();
        pieces.append(trimmed);
    }
    return pieces.join(u'/');
}

QString projectPath(const Project &project, const ProjectTree &tree)
{
    QStringList names;
    for (const ProjectTree::Node &node : tree.path(project.id()))
        names.append(node.name);
    names.append(project.name());
    return names.join(u" / "_s);
}

std::variant<Project, Json> resolveProject(const Json &arguments, const QList<Project> &projects, const char *idField,
                                           const char *nameField)
{
    if (const std::optional<QString> idText = stringArgument(arguments, idField)) {
        const std::optional<QUuid> id = uuidArgument(*idText);
        if (!id)
            return error(u"некорректный "_s + QString::fromLatin1(idField));
        for (const Project &project : projects) {
            if (project.id() == *id)
                return project;
        }
        return error(u"проект с таким id не найден — возьми id из list_projects"_s);
    }
    const std::optional<QString> name = stringArgument(arguments, nameField);
    if (!name)
        return error(u"нужен "_s + QString::fromLatin1(idField) + u" (из list_projects) или точное название проекта в "_s
                     + QString::fromLatin1(nameField));
    const ProjectTree tree(projects);
    const QString wanted = normalizedName(*name);
    QList<Project> matches;
    for (const Project &project : projects) {
        if (normalizedName(project.name()) == wanted || normalizedName(projectPath(project, tree)) == wanted)
            matches.append(project);
    }
    if (matches.size() == 1)
        return matches.first();
    if (matches.isEmpty())
        return error(u"проекта с точно таким названием нет. Список существующих — list_projects; новый проект создаёт "
                     u"create_project (если доступен) или пользователь в приложении"_s);
    Json candidates = Json::array();
    for (const Project &project : matches)
        candidates.push_back(Json{{"id", utf8(uuidText(project.id()))}, {"name", utf8(projectPath(project, tree))}});
    Json refusal = error(u"название неоднозначно — повтори вызов с "_s + QString::fromLatin1(idField));
    refusal["candidates"] = candidates;
    return refusal;
}

std::variant<QStringList, Json> meetingIDs(const Json &value)
{
    QStringList raw;
    if (value.is_array()) {
        for (const Json &element : value) {
            if (element.is_string())
                raw.append(QString::fromStdString(element.get<std::string>()).trimmed());
        }
    } else if (value.is_string()) {
        raw.append(QString::fromStdString(value.get<std::string>()).trimmed());
    }
    QStringList ids;
    QSet<QString> seen;
    for (const QString &id : std::as_const(raw)) {
        if (id.isEmpty() || seen.contains(id.toLower()))
            continue;
        seen.insert(id.toLower());
        ids.append(id);
    }
    if (ids.isEmpty())
        return error(u"нужен непустой список meeting_ids"_s);
    if (ids.size() > maxMeetingsPerCall)
        return error(u"слишком много встреч за один вызов: %1, предел %2 — раздели на несколько вызовов"_s.arg(ids.size()).arg(
            maxMeetingsPerCall));
    return ids;
}

std::optional<QString> saveFailure(ModelContext &context, const QString &what)
{
    try {
        context.save();
        return std::nullopt;
    } catch (const std::exception &failure) {
        StoreHealth::shared().recordSaveFailure(failure, what);
        return QString::fromUtf8(failure.what());
    }
}

QString run(const QString &name, const QString &arguments, const QList<Meeting> &pool, const QList<Project> &projects,
            ModelContext &context)
{
    if (!toolNames().contains(name))
        return resultText(error(u"неизвестный инструмент записи: "_s + name));
    const bool adding = name == u"add_meetings_to_project"_s;
    const Json object = argumentsObject(arguments);
    const QList<Project> live = liveModels(projects);
    std::variant<Project, Json> resolved = resolveProject(object, live, "project_id", "project");
    if (const Json *refusal = std::get_if<Json>(&resolved))
        return resultText(*refusal);
    Project project = std::get<Project>(resolved);
    const std::variant<QStringList, Json> ids = meetingIDs(object.contains("meeting_ids") ? object["meeting_ids"] : Json());
    if (const Json *refusal = std::get_if<Json>(&ids))
        return resultText(*refusal);

    QHash<QUuid, Meeting> byID;
    for (const Meeting &meeting : liveModels(pool)) {
        if (!byID.contains(meeting.id()))
            byID.insert(meeting.id(), meeting);
    }
    QList<Meeting> changed;
    QList<Meeting> unchanged;
    QStringList notFound;
    for (const QString &id : std::get<QStringList>(ids)) {
        const std::optional<QUuid> uuid = uuidArgument(id);
        if (!uuid || !byID.contains(*uuid)) {
            notFound.append(id);
            continue;
        }
        const Meeting meeting = *byID.constFind(*uuid);
        const bool held = ProjectStore::hasMeeting(meeting, project);
        if (adding && !held) {
            ProjectStore::addMeeting(meeting, project);
            changed.append(meeting);
        } else if (!adding && held) {
            ProjectStore::removeMeeting(meeting, project);
            changed.append(meeting);
        } else {
            unchanged.append(meeting);
        }
    }
    if (!changed.isEmpty()) {
        if (const std::optional<QString> failure = saveFailure(context, name)) {
            apply(changed, !adding, project);
            MCPLog::append(u"запись: "_s + name + u" в «"_s + project.name() + u"» НЕ сохранено: "_s + *failure);
            return resultText(error(u"не удалось сохранить изменения: "_s + *failure));
        }
        QStringList changedIDs;
        for (const Meeting &meeting : std::as_const(changed))
            changedIDs.append(uuidText(meeting.id()));
        MCPLog::append(u"запись: %1 проект %2 «%3»: изменено %4 [%5], без изменений %6, не найдено %7"_s.arg(
            name, uuidText(project.id()), project.name(), QString::number(changed.size()), changedIDs.join(u','),
            QString::number(unchanged.size()), QString::number(notFound.size())));
    }

    const ProjectTree tree(live);
    Json result{{"project", {{"id", utf8(uuidText(project.id()))}, {"name", utf8(projectPath(project, tree))}}}};
    Json changedList = Json::array();
    for (const Meeting &meeting : std::as_const(changed))
        changedList.push_back(meetingEntry(meeting));
    Json unchangedList = Json::array();
    for (const Meeting &meeting : std::as_const(unchanged))
        unchangedList.push_back(meetingEntry(meeting));
    result[adding ? "added" : "removed"] = changedList;
    result[adding ? "alreadyInProject" : "notInProject"] = unchangedList;
    if (!adding && !unchanged.isEmpty() && !tree.children(project.id()).isEmpty())
        result["notInProjectNote"] = "У проекта есть подпроекты: такая встреча может лежать в одном из них — убирай её оттуда.";
    if (!notFound.isEmpty()) {
        Json list = Json::array();
        for (const QString &id : std::as_const(notFound))
            list.push_back(utf8(id));
        result["notFound"] = list;
        result["notFoundNote"] = "Таких встреч нет в архиве, или они ещё записываются.";
    }
    return resultText(result);
}

} // namespace sayloom::MCPProjectFiling
