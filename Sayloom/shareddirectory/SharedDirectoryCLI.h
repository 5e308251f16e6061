#pragma once

#include <QString>

namespace sayloom {

class CommandChain;

// "--directory-status", "--directory-preview", "--directory-sync", "--directory-suggest" and
// "--directory-rehearsal": the team directory without the interface. Each returns the exit status:
// 1 after any failure or missing configuration, 0 otherwise.
namespace SharedDirectoryCLI {

int status();
int preview();
int sync(bool publish, bool confirmPublication);
int suggest(const QString &meetingID);
int rehearsal(bool keepArtifacts, bool demo);

} // namespace SharedDirectoryCLI

void addSharedDirectoryCommands(CommandChain &chain);

} // namespace sayloom
