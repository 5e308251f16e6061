#pragma once

#include "ModelSettings.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <mutex>
#include <optional>

namespace sayloom {

class ModelPrefetch;

// The model management commands of the command line, as functions: each takes the program's
// arguments, prints its lines through `print` and answers the exit status. None opens the archive
// store.
namespace ModelCommands {

struct Result {
    QStringList lines;
    int exitCode = 0;
    QString text() const;   // the lines, each followed by a line feed
};

// What the commands read besides their arguments. The diarizer line of the status needs the
// diarization subsystem; until it exists the caller says what to print there.
struct Context {
    ModelSettings settings = ModelSettings::current();
    ModelPrefetch *prefetch = nullptr;   // none: ModelPrefetch::shared()
    QString workingDirectory;            // none: the process's
    // Each line as it is printed (live progress); the lines are also collected in the result.
    std::function<void(const QString &line)> print;
    // The Nemotron diarizer line of the status. Its installed check belongs to the diarization
    // subsystem; until it hands one in, the folder must hold complete ggml model files.
    QString diarizerEngine = rawValue(AppSettings::diarizerEngine());
    bool diarizerUsesNemotron = usesNemotron(AppSettings::diarizerEngine());
    QString nemotronFolder = AppSettings::nemotronModelFolder();
    std::function<bool(const QString &folder)> nemotronInstalled;
};

// `--model-status`: always 0.
Result modelStatus(const Context &context);
// `--fetch-model [--source=auto|mirror|hf] [--to FOLDER]`: 0 complete, 1 failed or incomplete,
// 2 "--to" with a source other than "mirror".
QCoro::Task<Result> fetchModel(QStringList arguments, Context context);
// `--install-model ARCHIVE [--to FOLDER]`: 0 installed and complete, 1 otherwise. Blocks while
// it unpacks.
Result installModel(const QStringList &arguments, const Context &context);
// `--delete-model [--to FOLDER]`: 0 unless the removal failed.
Result deleteModel(const QStringList &arguments, const Context &context);

// The destination of a speech model: "--to FOLDER" joined with the model's folder name, or the
// model's own folder.
QString destinationFolder(const QStringList &arguments, const QString &modelFolder, const QString &workingDirectory = {});

// The progress line printer shared by a download's callbacks: prints at 4 % or more, then at
// every further step of at least `step` points, and every report of 100 %.
class ProgressMeter {
public:
    explicit ProgressMeter(int step = 5) : m_step(step) {}
    // The line to print for this report, or none.
    std::optional<QString> line(double fraction, qint64 received, qint64 expected, const QString &phaseText);

private:
    int m_step;
    qint64 m_lastPercent = -1;
    std::mutex m_mutex;
};

} // namespace ModelCommands

} // namespace sayloom
