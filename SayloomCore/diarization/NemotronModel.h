#pragma once

#include "foundation/Cancellation.h"
#include "foundation/Date.h"
#include "models/MirrorModelDownloader.h"
#include "models/ModelDownloadPhase.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace sayloom {

class NemotronNetwork;

// The downloadable Nemotron diarizer weights: one folder in the models root that the user fetches
// from the model mirror or installs from a zip. Knows the folder's names, what a usable folder
// holds, and runs the download, install and removal inside `ModelFetchGate`.
//
// A usable weights folder holds:
//   the diarizer model in ggml/GGUF form (`config().modelFileName`);
//   "learnable_sil_emb.bin": raw 32-bit floats, the learned silence embedding (pre-encoder width);
//   "pre_encode_proj_t.bin": raw 32-bit floats, the transposed pre-encoding projection (only for a
//     split-graph preset; 1024 floats per pre-encoder dimension);
//   ".sayloom-nemotron-weights": the weights version, as text.
// The stamp file arrives inside the archive; nothing here writes it.
namespace NemotronModel {

inline const QString preset = QStringLiteral("c128-split-w8a8");
inline const QString folderName = QStringLiteral("nemotron-3-diarization-c128-split-w8a8");
inline const QString archiveName = folderName + QStringLiteral(".zip");
inline const QString displayName = QStringLiteral("Nemotron 3 Diarization");
inline const QString stampFileName = QStringLiteral(".sayloom-nemotron-weights");
inline const QString weightsVersion = QStringLiteral("ga-2026-09-23");
inline const QString silenceEmbeddingFileName = QStringLiteral("learnable_sil_emb.bin");
inline const QString projectionFileName = QStringLiteral("pre_encode_proj_t.bin");

// The shape of the weights of `preset`.
struct Config {
    QString modelFileName;      // the ggml/GGUF model inside the folder
    qint64 minimumModelBytes;   // the smallest plausible model file
    qint64 preEncoderWidth;     // floats per pre-encoder frame
    bool splitGraph;            // the pre-encoding projection comes as its own file
    int slotCount;              // speaker slots
    int chunkLength;            // encoder frames (80 ms each) per streaming chunk
    double frameSeconds;        // the step of the slot probabilities
    int threads;                // the network's ggml threads
};
const Config &config();

// `AppSettings::nemotronModelFolder()`.
QString defaultFolder();

// Throws `MirrorModelDownloader::MirrorError` (`incompleteAfterUnpack`) naming the first thing
// missing: "модель без весов", "нет learnable_sil_emb.bin", "нет pre_encode_proj_t.bin",
// "другая версия весов". Reads files only; any thread.
void validate(const QString &folder);
bool isValid(const QString &folder);
// `isValid(defaultFolder())`.
bool isInstalled();
// The stamp file present and complete: the same as `isValid`.
bool isComplete(const QString &folder);
// The size in bytes, or -1 when the file cannot be read.
qint64 fileSize(const QString &file);

// Tells one installation from the next: none when the folder fails `validate`, else the stamp
// file's modification time (nanoseconds kept), or the distant past when it cannot be read.
std::optional<Date> weightsStamp(const QString &folder);

// `validate`, then the network of `config()` from the folder. Throws the validation's
// `MirrorError` or the network's `SpeakerModelError` (also for a model of other sizes).
std::shared_ptr<NemotronNetwork> loadModels(const QString &folder);

// The mirror downloader's description of the weights archive.
MirrorModelDownloader::Payload payload();

// Fetches the weights archive from the mirror at `base` into `folder`. Nothing is fetched when the
// folder already holds valid weights; with the mirror switched off (`mirrorEnabled` false) fails
// with `notMirrored` ("зеркало выключено в настройках") and touches nothing.
QCoro::Task<> download(QString folder, QString base, bool mirrorEnabled, ModelProgressHandler progress = {},
                       CancellationToken token = {});
// Installs the weights from a local zip (read where it lies; its top folder must be `folderName`).
// The extraction keeps no time from the archive, and a stamp that would not be later than the
// replaced installation's is moved past it, so `weightsStamp` changes with every installation.
QCoro::Task<> install(QString zip, QString folder);
// Removes the folder; nothing happens when nothing is there.
QCoro::Task<> deleteModel(QString folder);

} // namespace NemotronModel

} // namespace sayloom
