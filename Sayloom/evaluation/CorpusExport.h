#pragma once

#include "diarization/DiarizedSpan.h"
#include "evaluation/EvalRecords.h"
#include "evaluation/SpanMode.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace sayloom {

class ModelContext;

namespace EvalHarness {

// One meeting of the corpus, as plain values for the span pass.
struct CorpusJob {
    QString id;                 // canonical upper-case UUID text
    QString token;              // its first 8 characters
    QString title;
    Date started;
    double duration = 0;
    qint64 speakers = 0;        // distinct speaker texts of the far side's gold lines
    qint64 utts = 0;            // all gold lines
    std::optional<QString> url; // the meeting's "system.m4a" when it exists
};

// The fully labelled meetings, oldest first, each with its gold record, and the two counts of
// meetings left out.
struct CorpusSelection {
    QList<CorpusJob> jobs;
    QList<GoldMeeting> golds; // one per job
    int withUnnamed = 0;
    int emptyOrWithoutNamed = 0;
};

// Chooses the meetings whose far-side people are all named (lines without a person and the
// owner's lines take no part in the choice). A failed fetch writes "Не удалось прочитать встречи
// из базы." and ends the command with status 1; two chosen meetings with one token write both
// and end it with status 1. Nothing is written. Main thread (the context's).
CorpusSelection selectCorpusMeetings(ModelContext &context);

// `selectCorpusMeetings`, then "<folder>/gold-<token>.json" for every job; gold files of the
// folder that this run did not write are set aside as "<name>.stale", with a line each.
CorpusSelection buildCorpusJobs(const QString &folder, ModelContext &context);

// The counters and rows of a span pass.
struct SpanPassResult {
    CorpusManifest manifest;
    int reused = 0;
    int diarized = 0;
};

// The engines of a span pass: one diarization per call. The program's engines by default; tests
// of the pass's file handling hand in their own.
class CorpusDiarizer {
public:
    virtual ~CorpusDiarizer() = default;
    virtual QCoro::Task<QList<DiarizedSpan>> diarize(QString file) = 0;
};
// The engine of the choice (one service per run; pyannote resets its registry when `fresh`).
std::unique_ptr<CorpusDiarizer> makeCorpusDiarizer(EvalDiarizer diarizer, bool fresh);

// Makes sure each job has a spans file of the requested mode: reuses one that holds spans of
// exactly that mode (unless `force`), else diarizes the system track and writes it. A meeting
// left without spans has any spans file set aside (".other-mode", ".other-mode.1", …, never
// deleted); with `force` a failed diarization keeps a spans file of the requested mode. Then
// writes "<folder>/manifest.json" and the summary line.
QCoro::Task<SpanPassResult> buildCorpusSpans(QList<CorpusJob> jobs, QString folder, SpanMode mode,
                                             CorpusDiarizer &diarizer, bool force);

// `--export-corpus`: the refusals (another engine's spans in the folder: status 2; the engine's
// models missing: status 1), the meeting choice and gold files, the header lines and the span
// pass. Main thread.
void exportCorpus(const QString &folder, bool force, bool fresh, EvalDiarizer diarizer);

} // namespace EvalHarness

} // namespace sayloom
