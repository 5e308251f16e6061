#pragma once

#include "records/Speaker.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <utility>

namespace sayloom {

class ModelContext;
class PipelineDiagnostics;
class Utterance;
namespace TalkHintJournal {
class DecisionCollector;
}

// The people of one processing run that take their names from the call application. The run
// stores such a voice at once as an unnamed person under its placeholder name, and gives it the
// call-app name only at the end, when the voice still has lines and nobody of that name appeared
// in the people list meanwhile.
class TalkCreations {
public:
    // (the stored person, the call-app name), in the order the run stored the voices.
    const QList<std::pair<Speaker, QString>> &planned() const { return m_planned; }
    void plan(const Speaker &person, const QString &name) { m_planned.append({person, name}); }
    // The ids of the planned people (lines are never moved to or from them by the call app).
    QList<QUuid> plannedIDs() const;

    // Names the planned people that still speak in `lines`, recording a "talkCreated" decision for
    // each and logging every outcome. Throws nothing; does not save.
    void apply(const QList<Utterance> &lines, TalkHintJournal::DecisionCollector &collector,
               PipelineDiagnostics &diagnostics, ModelContext &context) const;

    // Deletes the people of `ids` that a call-app name created and that no line refers to any more.
    // Throws nothing; does not save the deletions.
    static void removeOrphans(const QList<QUuid> &ids, ModelContext &context, PipelineDiagnostics &diagnostics);

private:
    QList<std::pair<Speaker, QString>> m_planned;
};

} // namespace sayloom
