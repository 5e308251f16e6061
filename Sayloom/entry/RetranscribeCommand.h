#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace sayloom {

class CommandChain;
class ProgramArguments;

// "--retranscribe <id> [--out <файл>] [--force]": processes one meeting of a copy of the archive
// again from its track files and prints the dump of its result.
namespace RetranscribeCommand {

// Whether two folder paths name one location: by device and inode after resolving links when both
// can be read, else by the resolved paths compared without letter case.
bool sameLocation(const QString &a, const QString &b);

// The copy check: refused (true) without a folder from the command line, or when it is one of the
// live locations.
bool refusesFolder(const std::optional<QString> &commandLineFolder, const QStringList &liveFolders);

int run(const ProgramArguments &arguments);

} // namespace RetranscribeCommand

void addRetranscribeCommands(CommandChain &chain);

} // namespace sayloom
