#pragma once

#include "journal/NameCueJournal.h"
#include "journal/TalkHintReport.h"
#include "records/Meeting.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

class ModelContext;

// How good the names-from-conversation pass would have been if its proposals had been applied:
// each meeting's earliest readable run is judged against what its voices are called today, at
// three confidence thresholds. Reads the journal and the store; writes nothing.
namespace NameCueReport {

inline const QList<double> thresholds{0.5, 0.7, 0.9};

struct Row {
    QUuid meeting;
    QString label;
    std::optional<QString> suggested;
    double confidence = 0;
    bool sharesNameWithRecognized = false;
    TalkHintReport::FinalLabel final;
    QString outcome;   // "верно", "НЕВЕРНО", "не решено", "предложения нет"
    bool operator==(const Row &) const = default;
};

struct Report {
    int meetings = 0;
    int runs = 0;
    int failed = 0;
    int voices = 0;
    int namedLater = 0;
    QMap<double, int> missedByThreshold;
    QMap<double, TalkHintReport::Tally> byThreshold;
    QMap<double, TalkHintReport::Tally> sharedByThreshold;
    QList<Row> rows;
    bool operator==(const Report &) const = default;
};

Report build(const QList<NameCueJournal::Line> &lines, const QHash<QUuid, Meeting> &meetings);
QString format(const Report &report, bool verbose, const QHash<QUuid, QString> &titles, const QString &journalPath);
// The whole text for the journal at `journalPath` and the meetings of `context`.
QString render(bool verbose, ModelContext &context, const QString &journalPath);

} // namespace NameCueReport

} // namespace sayloom
