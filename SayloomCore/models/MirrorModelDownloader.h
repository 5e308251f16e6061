#pragma once

#include "ASRModelTarget.h"
#include "ModelDownloadPhase.h"
#include "ResumableDownload.h"

#include "foundation/Cancellation.h"
#include "foundation/Error.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace sayloom {

// Prepared model archives (zip files) from the model mirror: one base address under which every
// archive and the checksum list "SHA256SUMS" lie side by side. An archive is proven by its SHA-256
// digest, unpacked into a staging folder with unsafe entries refused, checked, and only then put in
// place of the installed model. Also installs a model from a zip the user has. Keeps no state:
// callers that may overlap run these operations inside `ModelFetchGate`.
//
// Files in the model root (the parent folder of the install folder):
//   ".sl-model-partial-<archive>" and its ".etag" side file: the resumable partial download;
//   ".sl-model-staging-<UUID>": one attempt's work area, removed at its end;
//   "<folder>.sl-old-<UUID>": the previous model while the new one moves in.
namespace MirrorModelDownloader {

class MirrorError : public Error {
public:
    enum class Kind {
        notMirrored,            // detail: the model's display name (or a reason)
        checksumMismatch,       // expected, got
        checksumMissing,        // detail: the archive name
        wrongArchive,           // detail: the file the user must supply
        incompleteAfterUnpack,  // detail: what is missing
        unpackFailed,           // status: the unpacker's error code
        unsafeEntry,            // detail: the refused entry name
        notPinned,              // detail: the archive name
        insecureAddress,        // detail: the address
    };

    static MirrorError notMirrored(const QString &name);
    static MirrorError checksumMismatch(const QString &expected, const QString &got);
    static MirrorError checksumMissing(const QString &archive);
    static MirrorError wrongArchive(const QString &expected);
    static MirrorError incompleteAfterUnpack(const QString &detail);
    static MirrorError unpackFailed(int status);
    static MirrorError unsafeEntry(const QString &name);
    static MirrorError notPinned(const QString &archive);
    static MirrorError insecureAddress(const QString &address);

    Kind kind() const { return m_kind; }
    const QString &detail() const { return m_detail; }
    const QString &expected() const { return m_expected; }
    const QString &got() const { return m_got; }
    int status() const { return m_status; }

private:
    MirrorError(Kind kind, QString message);

    Kind m_kind;
    QString m_detail;
    QString m_expected;
    QString m_got;
    int m_status = 0;
};

// A check of an unpacked model folder; throws when the folder does not hold the model.
using Verify = std::function<void(const QString &folder)>;

struct Payload {
    QString archive;        // the archive's file name on the mirror
    QString displayName;    // the model's name for people
    Verify verify;          // the check of the unpacked folder
};

// The catalogue: "parakeet-ultra.zip", "parakeet-tdt-0.6b-v3-int8.zip"; none for Whisper.
std::optional<QString> archiveName(const ASRModelTarget &target);
std::optional<Payload> payload(const ASRModelTarget &target, const ModelSettings &settings = ModelSettings::current());

// The SHA-256 digests (lower-case hex) pinned in the program for the archives it knows. An archive
// named here is proven against this value, whatever the mirror's list says; an entry without a
// value means the archive is known but not yet released, and it is refused. Archives not named
// here are proven against the mirror's list.
std::optional<QString> pinnedDigest(const QString &archive);

// Fetches, proves, unpacks, checks and installs one archive into `installFolder`. Progress: 0 with
// `listing`, the transfer scaled to 0.9 with `downloading`, 0.92 with `compiling`, 1.0 without a
// phase. Throws `MirrorError`, a network or file error, or `CancellationError`.
QCoro::Task<> download(QString archive, Verify verify, QString installFolder, QString base,
                       ModelProgressHandler progress = {}, CancellationToken token = {});
QCoro::Task<> downloadPayload(Payload payload, QString installFolder, QString base,
                              ModelProgressHandler progress = {}, CancellationToken token = {});
// `download` with the catalogue's archive and check; a Whisper target fails at once with
// `notMirrored` and touches no file.
QCoro::Task<> downloadParakeet(ASRModelTarget target, QString installFolder, QString base,
                               ModelProgressHandler progress = {}, CancellationToken token = {});

// Installs from a local zip (read where it lies, left untouched); no checksum. Synchronous: run it
// off the main thread.
void installArchive(const QString &zip, const ASRModelTarget &target, const QString &installFolder,
                    const ModelProgressHandler &progress = {});
void installArchive(const QString &zip, const Payload &payload, const QString &installFolder,
                    const ModelProgressHandler &progress = {});
void installArchive(const QString &zip, const QString &expectedName, const Verify &verify, const QString &installFolder);

// Which speech model a local zip holds, by its top-level folder (v3 first); none when the file
// cannot be read as an archive or holds neither Parakeet folder.
std::optional<ASRModelTarget> inspectArchive(const QString &zip, const ModelSettings &settings = ModelSettings::current());

// Throws `incompleteAfterUnpack` ("модели без весов", "в наборе не хватает файлов").
void verifyUnpackedModel(const QString &folder, const ASRModelTarget &target);

// Steps, public for their tests.
QString mirrorURL(const QString &base, const QString &fileName);
std::optional<QString> parseChecksums(const QString &text, const QString &archive);
// https, or http to a loopback host only.
bool isAllowedAddress(const QString &address);
QString sha256Hex(const QString &file);
// Unpacks a zip into `destination`: only regular files and folders; absolute names, ".." and
// links are refused (`unsafeEntry`), an unreadable archive gives `unpackFailed`.
void unzip(const QString &archive, const QString &destination);
// The entry names of an archive; none when it cannot be read.
std::optional<QStringList> listEntries(const QString &archive);
void swapIntoPlace(const QString &candidate, const QString &installFolder);
void cleanLeftovers(const QString &installFolder);
QString partialFilePath(const QString &installFolder, const QString &archive);
// One resumable transfer into `partial`: resumes what is there; after a 416 or an answer that
// does not continue the file, removes the partial file and its side file and starts once more
// from zero.
QCoro::Task<> downloadResumable(QString source, QString partial, ResumableDownload::Progress progress,
                                CancellationToken token = {});

} // namespace MirrorModelDownloader

} // namespace sayloom
