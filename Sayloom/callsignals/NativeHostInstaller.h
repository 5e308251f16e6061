#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace sayloom {

// Writes, judges and refreshes the native-messaging host manifests through which the supported
// browsers find the browser host program, and opens the browser extension in a browser. No state:
// every verdict comes from the file system at the moment of the call.
namespace NativeHostInstaller {

// One supported browser.
struct Browser {
    QString id;          // the browser's program name, as the microphone holders name it
    QString name;        // shown to the user
    QString hostsFolder; // its native-messaging hosts folder, relative to the configuration folder
    QString command;     // the command that starts it; also "<command>-stable"

    bool operator==(const Browser &) const = default;
};

// Chrome, Yandex Browser and Edge, in the order in which callers list and process them.
const QList<Browser> &browsers();
// The row whose id equals `id` exactly; none for every other text.
std::optional<Browser> browser(const QString &id);
// Whether the browser's command (or "<command>-stable") is on PATH.
bool isBrowserInstalled(const QString &id);

enum class ManifestState {
    absent,  // no file could be read
    current, // ours, and byte for byte what this application would write now
    stale,   // ours (our host name) but other bytes, typically an older host path
    foreign, // not ours: not JSON, not an object, no text "name", or another name
};

// Why the running copy cannot serve as the host program's home.
enum class BundleProblem {
    onRemovableMedia, // it runs from removable media or a mounted image
    helperMissing,    // no executable host program beside the application
};

class InstallError : public Error {
public:
    static InstallError bundle(BundleProblem problem);
    static InstallError foreignFile(const QString &path);
    static InstallError write(const QString &description);

private:
    using Error::Error;
};

inline const QString manifestDescription = QStringLiteral("Sayloom — кто говорит в звонке");

// The user's configuration folder under which the browsers keep their hosts folders
// ($XDG_CONFIG_HOME, by default ~/.config); in an isolated run a folder under its root.
QString configDirectory();
// The host program: beside the application's executable (or beside `applicationFolder`).
QString hostProgramPath(const QString &applicationFolder = {});
// The problem of the running copy (or of a copy in `applicationFolder`); none when it can host.
std::optional<BundleProblem> bundleProblem(const QString &applicationFolder = {});

// "chrome-extension://<id>/" for each allowed extension, store extension first.
QStringList allowedOrigins();
// The manifest: name, description, path, type "stdio", allowed_origins, as indented JSON with
// its keys sorted; the same writer makes the bytes that are written and those compared.
QByteArray manifestData(const QString &hostPath, const QStringList &origins);
ManifestState manifestState(const std::optional<QByteArray> &existing, const QByteArray &expected);
// baseFolder/hostsFolder/ru.sayloom.bridge.json
QString manifestPath(const QString &hostsFolder, const QString &baseFolder);

// Writes one browser's manifest (folders included) unless it is current. Throws InstallError:
// `bundle` when a problem is given (nothing is touched), `foreignFile` for a file that is not
// ours (left as it is), `write` when the folder or the file cannot be written.
void install(const QString &hostsFolder, const QString &baseFolder, const QString &hostPath,
             const std::optional<BundleProblem> &problem);
// Rewrites only the stale manifests of all browsers; absent and foreign files stay as they are.
// Does nothing when a problem is given; failures are ignored.
void refreshStaleManifests(const QString &baseFolder, const QString &hostPath,
                           const std::optional<BundleProblem> &problem);
// Removes our manifest (current or stale) of one browser; a foreign file is never removed.
void removeManifest(const QString &hostsFolder, const QString &baseFolder);

// The extension's store page; none when the text does not parse as a URL.
std::optional<QUrl> storePageURL();
// The unpacked extension shipped beside the application ("BrowserExtension" with a
// "manifest.json"); none when it is not there.
std::optional<QString> extensionFolderPath(const QString &applicationFolder = {});
// Opens the store page in the browser; without one, shows the unpacked extension in the file
// manager and opens the browser's extensions page. Does nothing for a browser that is not
// installed.
void openExtension(const QString &browserId);

} // namespace NativeHostInstaller

} // namespace sayloom
