#pragma once

#include <QList>
#include <QString>

namespace sayloom {

// The setup texts that register this program as the MCP server "sayloom" in each supported
// client program: pure functions from the executable path and the client.
namespace MCPClientSnippets {

enum class Client { claudeCode, claudeDesktop, codex, cursor, opencode };

const QList<Client> &allClients();
QString title(Client client);
QString instruction(Client client);
QString copyLabel(Client client);
QString closingHint(Client client);

// The program to register: the real path of this process's executable.
QString executablePath();
// The text to run or paste; empty when it cannot be written.
QString setupSnippet(const QString &executablePath, Client client);
// The path as one word of a POSIX shell: in single quotes, each single quote written as '\''.
QString shellQuoted(const QString &text);

// The two notes of "Если не находится в клиенте".
QStringList notes();

} // namespace MCPClientSnippets

} // namespace sayloom
