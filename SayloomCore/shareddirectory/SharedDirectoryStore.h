#pragma once

#include "SharedDirectory.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace sayloom {

class ModelContext;

// What of the user's people the team directory receives, as facts new to the own log.
namespace SharedDirectoryStore {

struct PublishableSpeaker {
    QUuid speakerID;
    QString name;
    QList<QList<float>> prints;
    QString role;
    QString company;
    QString department;
    bool operator==(const PublishableSpeaker &) const = default;
};

// Named people other than the owner, not in `optOut`, with at least one non-empty print. A failed
// fetch gives none.
QList<PublishableSpeaker> publishableSpeakers(ModelContext &context, const QStringList &optOut);

QList<SharedDirectory::Fact> newFacts(const QList<PublishableSpeaker> &speakers,
                                      const QList<SharedDirectory::ResolvedRecord> &records,
                                      const QList<SharedDirectory::Fact> &existing, Date now);

QList<QList<float>> representativePrints(const SharedDirectory::ResolvedRecord &record, int limit);

} // namespace SharedDirectoryStore

} // namespace sayloom
