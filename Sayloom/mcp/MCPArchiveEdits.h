#pragma once

#include "records/Meeting.h"
#include "records/Project.h"

#include <QSet>

#include <nlohmann/json.hpp>

#include <variant>

namespace sayloom {

class ModelContext;

// The MCP tools that make small edits to the archive: "rename_meeting", "create_project",
// "rename_project" and "delete_project". Each edit is saved at once; a save that fails leaves
// nothing of the edit behind and is reported to the client and in "mcp.log".
namespace MCPArchiveEdits {

using Json = nlohmann::json;

inline constexpr int maxNameLength = 200;
inline constexpr int maxProjectDepth = 3;

const QSet<QString> &toolNames();
const Json &tools();

// The cleaned name (line breaks become single spaces, each line trimmed), or the refusal object.
std::variant<QString, Json> validatedName(const Json &arguments, const char *field, bool slashAllowed);

QString run(const QString &name, const QString &arguments, const QList<Meeting> &pool, const QList<Project> &projects,
            ModelContext &context);

Json renameMeeting(const Json &arguments, const QList<Meeting> &meetings, ModelContext &context);
Json createProject(const Json &arguments, const QList<Project> &projects, ModelContext &context);
Json renameProject(const Json &arguments, const QList<Project> &projects, ModelContext &context);
Json deleteProject(const Json &arguments, const QList<Project> &projects, ModelContext &context);

} // namespace MCPArchiveEdits

} // namespace sayloom
