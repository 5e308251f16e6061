#pragma once

#include "shareddirectory/SharedDirectoryStore.h"
#include "shareddirectory/SharedSuggestions.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace sayloom {

class ModelContext;

// Two simulated contributors, "a colleague" and "me", exchange facts through a throw-away bare
// repository in a temporary folder with a fresh team key; the report shows what merged by voice,
// what the directory suggests for a voice I never named and whether names leak in plain text.
namespace SharedDirectoryRehearsal {

struct Report {
    struct Naming {
        QString mine;
        QString theirs;
    };
    struct MergedRecord {
        QString display;
        QStringList aliases;
        int prints = 0;
        int contributors = 0;
    };
    int peopleTaken = 0;
    QList<Naming> colleagueNaming;
    int myPublished = 0;
    int records = 0;
    int recordsIfNothingMerged = 0;
    QList<MergedRecord> mergedRecords;
    std::optional<QString> strangerName;
    std::optional<SharedSuggestions::Suggestion> suggestion;
    qint64 colleagueBlobBytes = 0;
    std::optional<QString> leakedName;
    std::optional<QString> artifactsPath;
};

class RehearsalError : public Error {
public:
    static RehearsalError notEnoughPeople(int count);

private:
    using Error::Error;
};

inline constexpr int maximumPeople = 8;

// The archive's named people with prints (not the owner), sorted by name; the opt-out list is not
// consulted: nothing leaves the computer.
QList<SharedDirectoryStore::PublishableSpeaker> archivePeople(ModelContext &context);
QList<SharedDirectoryStore::PublishableSpeaker> demoPeople();
SharedDirectoryStore::PublishableSpeaker colleagueVersion(const SharedDirectoryStore::PublishableSpeaker &person);
Report run(const QList<SharedDirectoryStore::PublishableSpeaker> &people, bool keepArtifacts);
QString reportText(const Report &report, bool demo);

} // namespace SharedDirectoryRehearsal

} // namespace sayloom
