#include "SharedDirectoryRepo.h"

#include "DirectoryCrypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw SharedDirectoryRepo::RepoError::writeFailed(path);
}

enum class Entry { missing, folder, other };

// Without following a symbolic link at the path itself.
Entry entryAt(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return Entry::missing;
    return S_ISDIR(info.st_mode) ? Entry::folder : Entry::other;
}

bool isSafeComponent(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

} // namespace

SharedDirectoryRepo::RepoError SharedDirectoryRepo::RepoError::noManifest()
{
    return {Kind::noManifest, u"В репозитории нет каталога Sayloom (файла directory.json). Инициализируйте каталог "
                              u"на одной машине и синхронизируйтесь."_s};
}

SharedDirectoryRepo::RepoError SharedDirectoryRepo::RepoError::unsafeFolder(const QString &path)
{
    return {Kind::unsafeFolder, u"Папка «"_s + path
                                    + u"» в копии каталога — не обычная папка (например, символическая ссылка); "
                                      u"запись в неё отменена."_s};
}

SharedDirectoryRepo::RepoError SharedDirectoryRepo::RepoError::writeFailed(const QString &path)
{
    return {Kind::writeFailed, u"Не удалось записать файл «"_s + path + u"»."_s};
}

QString SharedDirectoryRepo::readmeText()
{
    return QStringList{
        u"# Каталог голосовых отпечатков Sayloom"_s,
        QString(),
        u"Здесь лежат зашифрованные голосовые отпечатки участников встреч — **биометрические"_s,
        u"данные**. Репозиторий должен оставаться приватным."_s,
        QString(),
        u"* `directory.json` — открытый манифест (соль и поколение ключа, не секреты)."_s,
        u"* `contributors/<id>/facts.jsonl.enc` — лог фактов одного участника, AES-GCM."_s,
        QString(),
        u"Расшифровать может только тот, у кого есть ключ команды. Ключ передаётся вне git."_s,
        u"Доступом к данным управляет доступ к этому репозиторию: удалили участника —"_s,
        u"новых данных он больше не получит."_s,
    }
        .join(u'\n');
}

QStringList SharedDirectoryRepo::ownPaths() const
{
    return {manifestFile, readmeFile, contributorsFolder + u'/' + contributorID};
}

QString SharedDirectoryRepo::ownFolder() const
{
    return root + u'/' + contributorsFolder + u'/' + contributorID;
}

QString SharedDirectoryRepo::ownLogPath() const
{
    return ownFolder() + u'/' + logFile;
}

SharedDirectory::DirectoryManifest SharedDirectoryRepo::readManifest() const
{
    const std::optional<QByteArray> bytes = readFile(root + u'/' + manifestFile);
    if (!bytes)
        throw RepoError::noManifest();
    return SharedDirectory::decodeManifest(*bytes);
}

SharedDirectory::DirectoryManifest SharedDirectoryRepo::openOrCreate() const
{
    if (const std::optional<QByteArray> bytes = readFile(root + u'/' + manifestFile))
        return SharedDirectory::decodeManifest(*bytes);
    SharedDirectory::DirectoryManifest manifest;
    manifest.salt = QString::fromLatin1(DirectoryCrypto::randomBytes(16).toBase64());
    if (!QDir().mkpath(root))
        throw RepoError::writeFailed(root);
    writeAtomically(root + u'/' + manifestFile, SharedDirectory::encodeManifest(manifest));
    writeReadme();
    return manifest;
}

SharedDirectoryRepo::ReadResult SharedDirectoryRepo::readAll() const
{
    const SharedDirectory::DirectoryManifest manifest = readManifest();
    ReadResult result;
    QStringList names = QDir(root + u'/' + contributorsFolder)
                            .entryList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end());
    for (const QString &name : names) {
        const std::optional<QByteArray> box = readFile(root + u'/' + contributorsFolder + u'/' + name + u'/' + logFile);
        if (!box)
            continue;
        const std::optional<int> number = DirectoryCrypto::keyVersion(*box);
        if (number && *number != manifest.keyVersion) {
            result.unreadable.append({name, u"другое поколение ключа ("_s + QString::number(*number)
                                                + u", у каталога "_s + QString::number(manifest.keyVersion) + u')'});
            continue;
        }
        try {
            const QByteArray plaintext = DirectoryCrypto::open(*box, teamKey, manifest.salt);
            result.logs.append({name, SharedDirectory::decodeFacts(plaintext)});
        } catch (const DirectoryCrypto::CryptoError &error) {
            result.unreadable.append({name, error.message()});
        }
    }
    return result;
}

QList<SharedDirectory::Fact> SharedDirectoryRepo::ownFacts(const SharedDirectory::DirectoryManifest &manifest) const
{
    const std::optional<QByteArray> box = readFile(ownLogPath());
    if (!box)
        return {};
    return SharedDirectory::decodeFacts(DirectoryCrypto::open(*box, teamKey, manifest.salt));
}

void SharedDirectoryRepo::append(const QList<SharedDirectory::Fact> &facts) const
{
    if (facts.isEmpty())
        return;
    const SharedDirectory::DirectoryManifest manifest = readManifest();
    writeOwnLog(ownFacts(manifest) + facts);
}

void SharedDirectoryRepo::checkOwnFolders() const
{
    if (!isSafeComponent(contributorID))
        throw RepoError::unsafeFolder(contributorsFolder + u'/' + contributorID);
    const QString contributors = root + u'/' + contributorsFolder;
    if (entryAt(contributors) == Entry::other)
        throw RepoError::unsafeFolder(contributorsFolder);
    if (entryAt(ownFolder()) == Entry::other)
        throw RepoError::unsafeFolder(contributorsFolder + u'/' + contributorID);
}

void SharedDirectoryRepo::writeOwnLog(const QList<SharedDirectory::Fact> &facts) const
{
    const SharedDirectory::DirectoryManifest manifest = readManifest();
    const QByteArray box =
        DirectoryCrypto::seal(SharedDirectory::encodeFacts(facts), teamKey, manifest.salt, int(manifest.keyVersion));
    checkOwnFolders();
    if (!QDir().mkpath(ownFolder()))
        throw RepoError::writeFailed(ownFolder());
    checkOwnFolders();
    writeAtomically(ownLogPath(), box);
}

void SharedDirectoryRepo::writeReadme() const
{
    writeAtomically(root + u'/' + readmeFile, readmeText().toUtf8());
}

void SharedDirectoryRepo::removeOwnLog() const
{
    checkOwnFolders();
    if (entryAt(ownFolder()) != Entry::folder)
        return;
    if (!QDir(ownFolder()).removeRecursively())
        throw RepoError::writeFailed(ownFolder());
}

} // namespace sayloom
