#include "callsignals/NativeHostInstaller.h"

#include "protocol/BrowserBridge.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace sayloom::NativeHostInstaller {
namespace {

// The extensions this host talks to: the published one first, then the development build.
// Build configuration: browser extension ids are 32 letters from a to p.
const QStringList allowedExtensionIds = {
    QStringLiteral("kbcmhfpbodjgneiapjhlddgmhpaeocbk"),
    QStringLiteral("pgnalfkdjmbeohckeigpoajblhfcmnad"),
};
const QString storeHost = QStringLiteral("https://chromewebstore.google.com");
const QString extensionsPage = QStringLiteral("chrome://extensions");

QString manifestFileName()
{
    return BrowserBridge::hostName + QStringLiteral(".json");
}

QString applicationFolderOr(const QString &applicationFolder)
{
    return applicationFolder.isEmpty() ? QCoreApplication::applicationDirPath() : applicationFolder;
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The first command of the browser that is on PATH.
std::optional<QString> browserCommand(const QString &id)
{
    const std::optional<Browser> row = browser(id);
    if (!row)
        return std::nullopt;
    for (const QString &command : QStringList{row->command, row->command + QStringLiteral("-stable")}) {
        const QString found = QStandardPaths::findExecutable(command);
        if (!found.isEmpty())
            return found;
    }
    return std::nullopt;
}

void writeManifest(const QString &folder, const QString &file, const QByteArray &bytes)
{
    if (!QDir().mkpath(folder))
        throw InstallError::write(QStringLiteral("не удалось создать папку %1.").arg(folder));
    QSaveFile saved(file);
    if (!saved.open(QIODevice::WriteOnly) || saved.write(bytes) != bytes.size() || !saved.commit())
        throw InstallError::write(saved.errorString());
}

// Steps shared by install and refresh: the file, the expected bytes and the verdict.
struct Judgement {
    QString folder;
    QString file;
    QByteArray expected;
    ManifestState state;
};

Judgement judge(const QString &hostsFolder, const QString &baseFolder, const QString &hostPath)
{
    Judgement judgement;
    judgement.folder = QDir(baseFolder).filePath(hostsFolder);
    judgement.file = QDir(judgement.folder).filePath(manifestFileName());
    judgement.expected = manifestData(hostPath, allowedOrigins());
    judgement.state = manifestState(readFile(judgement.file), judgement.expected);
    return judgement;
}

} // namespace

InstallError InstallError::bundle(BundleProblem problem)
{
    switch (problem) {
    case BundleProblem::onRemovableMedia:
        return InstallError(QStringLiteral("Скопируйте Sayloom на постоянный диск и запустите оттуда: со съёмного "
                                           "диска или образа браузер не сможет его найти."));
    case BundleProblem::helperMissing:
        break;
    }
    return InstallError(QStringLiteral("В этой сборке Sayloom нет программы-моста для браузера."));
}

InstallError InstallError::foreignFile(const QString &path)
{
    return InstallError(QStringLiteral("По пути ") + path + QStringLiteral(" уже лежит чужой файл с нашим именем — не трогаю его."));
}

InstallError InstallError::write(const QString &description)
{
    return InstallError(QStringLiteral("Не удалось записать файл для браузера: ") + description);
}

const QList<Browser> &browsers()
{
    static const QList<Browser> table = {
        {QStringLiteral("chrome"), QStringLiteral("Google Chrome"), QStringLiteral("google-chrome/NativeMessagingHosts"),
         QStringLiteral("google-chrome")},
        {QStringLiteral("yandex_browser"), QStringLiteral("Яндекс Браузер"),
         QStringLiteral("yandex-browser/NativeMessagingHosts"), QStringLiteral("yandex-browser")},
        {QStringLiteral("msedge"), QStringLiteral("Microsoft Edge"), QStringLiteral("microsoft-edge/NativeMessagingHosts"),
         QStringLiteral("microsoft-edge")},
    };
    return table;
}

std::optional<Browser> browser(const QString &id)
{
    for (const Browser &row : browsers()) {
        if (row.id == id)
            return row;
    }
    return std::nullopt;
}

bool isBrowserInstalled(const QString &id)
{
    return browserCommand(id).has_value();
}

QString configDirectory()
{
    // An isolated run never touches the user's browsers.
    if (AppSettings::isIsolatedRun())
        return QDir(AppSettings::isolatedRoot()).filePath(QStringLiteral("config"));
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString hostProgramPath(const QString &applicationFolder)
{
    return QDir(applicationFolderOr(applicationFolder)).filePath(BrowserBridge::helperExecutableName);
}

std::optional<BundleProblem> bundleProblem(const QString &applicationFolder)
{
    const QString folder = applicationFolderOr(applicationFolder);
    if (folder.startsWith(QStringLiteral("/media/")) || folder.startsWith(QStringLiteral("/run/media/")))
        return BundleProblem::onRemovableMedia;
    if (isExecutableFile(hostProgramPath(folder)))
        return std::nullopt;
    return BundleProblem::helperMissing;
}

QStringList allowedOrigins()
{
    QStringList origins;
    for (const QString &id : allowedExtensionIds)
        origins.append(QStringLiteral("chrome-extension://") + id + u'/');
    return origins;
}

QByteArray manifestData(const QString &hostPath, const QStringList &origins)
{
    QJsonObject manifest; // QJsonObject keeps its keys sorted
    manifest.insert(QStringLiteral("name"), BrowserBridge::hostName);
    manifest.insert(QStringLiteral("description"), manifestDescription);
    manifest.insert(QStringLiteral("path"), hostPath);
    manifest.insert(QStringLiteral("type"), QStringLiteral("stdio"));
    manifest.insert(QStringLiteral("allowed_origins"), QJsonArray::fromStringList(origins));
    return QJsonDocument(manifest).toJson(QJsonDocument::Indented);
}

ManifestState manifestState(const std::optional<QByteArray> &existing, const QByteArray &expected)
{
    if (!existing)
        return ManifestState::absent;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*existing, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return ManifestState::foreign;
    const QJsonValue name = document.object().value(QStringLiteral("name"));
    if (!name.isString() || name.toString() != BrowserBridge::hostName)
        return ManifestState::foreign;
    return *existing == expected ? ManifestState::current : ManifestState::stale;
}

QString manifestPath(const QString &hostsFolder, const QString &baseFolder)
{
    return QDir(QDir(baseFolder).filePath(hostsFolder)).filePath(manifestFileName());
}

void install(const QString &hostsFolder, const QString &baseFolder, const QString &hostPath,
             const std::optional<BundleProblem> &problem)
{
    if (problem)
        throw InstallError::bundle(*problem);
    const Judgement judgement = judge(hostsFolder, baseFolder, hostPath);
    switch (judgement.state) {
    case ManifestState::current:
        return;
    case ManifestState::foreign:
        throw InstallError::foreignFile(judgement.file);
    case ManifestState::absent:
    case ManifestState::stale:
        writeManifest(judgement.folder, judgement.file, judgement.expected);
        return;
    }
}

void refreshStaleManifests(const QString &baseFolder, const QString &hostPath,
                           const std::optional<BundleProblem> &problem)
{
    if (problem)
        return;
    for (const Browser &row : browsers()) {
        if (judge(row.hostsFolder, baseFolder, hostPath).state != ManifestState::stale)
            continue;
        try {
            install(row.hostsFolder, baseFolder, hostPath, std::nullopt);
        } catch (const InstallError &) {
            // The next browser follows; the pane shows the state when the user looks.
        }
    }
}

void removeManifest(const QString &hostsFolder, const QString &baseFolder)
{
    const QString file = manifestPath(hostsFolder, baseFolder);
    const std::optional<QByteArray> existing = readFile(file);
    if (!existing || manifestState(existing, QByteArray()) == ManifestState::foreign)
        return;
    QFile::remove(file);
}

std::optional<QUrl> storePageURL()
{
    const QUrl url(storeHost + QStringLiteral("/detail/") + allowedExtensionIds.first(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QString> extensionFolderPath(const QString &applicationFolder)
{
    const QString folder = QDir(applicationFolderOr(applicationFolder)).filePath(QStringLiteral("BrowserExtension"));
    if (!QFileInfo(QDir(folder).filePath(QStringLiteral("manifest.json"))).isFile())
        return std::nullopt;
    return folder;
}

void openExtension(const QString &browserId)
{
    const std::optional<QString> command = browserCommand(browserId);
    if (!command)
        return;
    if (const std::optional<QUrl> store = storePageURL()) {
        QProcess::startDetached(*command, {store->toString()});
        return;
    }
    const std::optional<QString> folder = extensionFolderPath();
    if (!folder)
        return;
    QDBusMessage reveal = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    reveal << QStringList{QUrl::fromLocalFile(*folder).toString()} << QString();
    QDBusConnection::sessionBus().send(reveal);
    QProcess::startDetached(*command, {extensionsPage});
}

} // namespace sayloom::NativeHostInstaller
