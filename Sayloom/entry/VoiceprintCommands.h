#pragma once

#include "health/RecognitionHealth.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <set>
#include <utility>

namespace sayloom {

class CommandChain;
class ModelContext;

// The commands that change people's voiceprints, each refusing while the application runs (unless
// "--force"), taking a forced snapshot before its first change and saving once:
// row 35 "--remove-meeting-prints" (a person's prints of the given meetings; "--dry-run" shows the
// plan and changes nothing) and row 66 "--import-voiceprints" (applies an exchange file).
// Row 33 "--recognition-health" prints the back-test's diagnoses, each with its remedy; row 34
// "--remove-outlier-prints" carries out the remedy "убрать выброс" for every contaminated set.
void addVoiceprintCommands(CommandChain &chain);

// The report as "--recognition-health" prints it.
QString recognitionHealthText(const RecognitionHealth::Report &report);

// The prints "--remove-outlier-prints" takes out: per person the set of stored positions (each
// position once, however many findings name it), and the meeting label shown for each.
struct OutlierPrintPlan {
    QList<QUuid> people;  // in order of their first finding
    QHash<QUuid, std::set<int, std::greater<int>>> positions;  // largest first: no shift of those to come
    QHash<std::pair<QUuid, int>, QString> labels;

    bool isEmpty() const { return people.isEmpty(); }
    static OutlierPrintPlan of(const RecognitionHealth::Report &report);
};

// Takes the planned prints out of the people in the context (nothing changes in a dry run) and
// answers the lines to print and the number of prints counted. Not saved here.
std::pair<QString, int> carryOut(const OutlierPrintPlan &plan, const QHash<QUuid, QString> &names,
                                 ModelContext &context, bool dryRun);

} // namespace sayloom
