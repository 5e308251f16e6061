#pragma once

#include "GitBackend.h"
#include "SharedDirectoryRepo.h"
#include "SharedDirectoryStore.h"
#include "SharedSuggestions.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace sayloom {

class ModelContext;
class Speaker;

// The long operations on the working copy, run away from the main thread by their callers, and
// the application of an accepted suggestion to the archive.
namespace SharedDirectoryExchange {

inline const QString syncMessage = QStringLiteral("sayloom: обновление каталога");
inline const QString revokeMessage = QStringLiteral("sayloom: отзыв вклада");

struct Tools {
    GitBackend git;
    SharedDirectoryRepo repo;
    static Tools make(const QString &remoteURL, const QString &teamKey, const QString &contributorID,
                      const QString &folder);
};

struct Outcome {
    QList<SharedDirectory::ResolvedRecord> records;
    QStringList unreadable; // "contributor: reason"
    bool sent = false;
};

QStringList unreadableLines(const SharedDirectoryRepo::ReadResult &read);
// Reads and resolves the working copy as it is on disk; throws what the reading throws.
Outcome read(const SharedDirectoryRepo &repo);
// Prepare, pull, read (creating a new directory when there is none), publish the people's new
// facts, read again, commit only the directory's own files and push.
Outcome sync(const Tools &tools, const QList<SharedDirectoryStore::PublishableSpeaker> &people, Date now);
// Prepare, pull, remove the own folder, commit and push.
void revoke(const Tools &tools);

// Gives the suggestion's voice the chosen name (merged into the person who already bears it) and
// two of the record's prints, then saves; none on any refusal or a failed save (recorded for the
// store-health alert, only this change taken back). `snapshot` runs once the checks have passed.
std::optional<Speaker> accept(const SharedSuggestions::Suggestion &suggestion, const std::optional<QString> &name,
                              const QList<SharedDirectory::ResolvedRecord> &records, ModelContext &context,
                              const std::function<void()> &snapshot);

} // namespace SharedDirectoryExchange

} // namespace sayloom
