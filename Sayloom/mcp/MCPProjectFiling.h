#pragma once

#include "projects/ProjectTree.h"
#include "records/Meeting.h"
#include "records/Project.h"

#include <QSet>

#include <nlohmann/json.hpp>

#include <optional>
#include <variant>

namespace sayloom {

class ModelContext;

// The MCP tools that file archive meetings into projects ("add_meetings_to_project",
// "remove_meetings_from_project"), and the argument routines every archive-writing tool shares.
namespace MCPProjectFiling {

using Json = nlohmann::json;

inline constexpr int maxMeetingsPerCall = 200;

const QSet<QString> &toolNames();
const Json &tools();
// The two properties naming an existing project.
const Json &projectReferenceProperties();

// The project named by the id field (which wins) or the name field (an exact name or full path,
// any letter case); otherwise the refusal object.
std::variant<Project, Json> resolveProject(const Json &arguments, const QList<Project> &projects, const char *idField,
                                           const char *nameField);
QString projectPath(const Project &project, const ProjectTree &tree);
QString normalizedName(const QString &text);
std::optional<QString> stringArgument(const Json &arguments, const char *field);
std::optional<bool> boolArgument(const Json &value);
std::variant<QStringList, Json> meetingIDs(const Json &value);
// The arguments text as an object (anything else: an empty object).
Json argumentsObject(const QString &arguments);
std::optional<QUuid> uuidArgument(const QString &text);
// The result text of an object ("ошибка сериализации" when it cannot be written).
QString resultText(const Json &result);
// Saves the context; on failure reports it to the store's health record and answers the
// error's description.
std::optional<QString> saveFailure(ModelContext &context, const QString &what);

QString run(const QString &name, const QString &arguments, const QList<Meeting> &pool, const QList<Project> &projects,
            ModelContext &context);

} // namespace MCPProjectFiling

} // namespace sayloom
