// The working copy's files: creation, reading every log, appending, removing, unsafe folders.

#include "shareddirectory/DirectoryCrypto.h"
#include "shareddirectory/SharedDirectoryRepo.h"

#include "DirectoryFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

const QString key = u"ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567"_s;

QByteArray readAllOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SharedDirectoryRepoTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    SharedDirectoryRepo repo{folder.path() + u"/copy"_s, key, u"me"_s};
};

} // namespace

TEST_F(SharedDirectoryRepoTest, CreatesOnceAndReadsNothingYet)
{
    const auto manifest = repo.openOrCreate();
    EXPECT_EQ(manifest.version, 1);
    EXPECT_EQ(manifest.keyVersion, 1);
    EXPECT_EQ(manifest.salt.size(), 24);
    EXPECT_EQ(QString::fromUtf8(readAllOf(repo.root + u"/README.md"_s)), SharedDirectoryRepo::readmeText());
    EXPECT_FALSE(SharedDirectoryRepo::readmeText().endsWith(u'\n'));
    const QByteArray before = readAllOf(repo.root + u"/directory.json"_s);
    EXPECT_EQ(repo.openOrCreate(), manifest);
    EXPECT_EQ(readAllOf(repo.root + u"/directory.json"_s), before);
    const auto read = repo.readAll();
    EXPECT_TRUE(read.logs.isEmpty());
    EXPECT_TRUE(read.unreadable.isEmpty());
}

TEST_F(SharedDirectoryRepoTest, ForeignManifestIsNeverReplaced)
{
    writeFile(repo.root + u"/directory.json"_s, "{\"format\":\"sayloom.directory\",\"version\":3,\"keyVersion\":1,\"salt\":\"x\"}");
    EXPECT_THROW(repo.openOrCreate(), SharedDirectory::DirectoryError);
    EXPECT_FALSE(QFile::exists(repo.root + u"/README.md"_s));
}

TEST_F(SharedDirectoryRepoTest, AppendReadAndUnreadableLogs)
{
    const SharedDirectoryRepo missing{folder.path() + u"/none"_s, key, u"me"_s};
    missing.append({});
    EXPECT_FALSE(QFile::exists(missing.root));
    try {
        missing.readAll();
        ADD_FAILURE() << "read";
    } catch (const SharedDirectoryRepo::RepoError &error) {
        EXPECT_EQ(error.kind(), SharedDirectoryRepo::RepoError::Kind::noManifest);
    }

    const auto manifest = repo.openOrCreate();
    repo.append({aliasFact(fixedUuid(1), u"Анна"_s)});
    repo.append({aliasFact(fixedUuid(2), u"Борис"_s)});
    const QString contributors = repo.root + u"/contributors/"_s;
    writeFile(contributors + u"generation/facts.jsonl.enc"_s, DirectoryCrypto::seal("", key, manifest.salt, 2));
    writeFile(contributors + u"otherkey/facts.jsonl.enc"_s,
               DirectoryCrypto::seal("", u"BBCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567"_s, manifest.salt, 1));
    writeFile(contributors + u"plain/facts.jsonl.enc"_s, "text");
    writeFile(contributors + u"garbage/facts.jsonl.enc"_s, DirectoryCrypto::seal("junk\nmore junk", key, manifest.salt, 1));
    writeFile(contributors + u"stray.txt"_s, "ignored");
    QDir().mkpath(contributors + u"empty"_s);

    const auto read = repo.readAll();
    ASSERT_EQ(read.logs.size(), 2);
    EXPECT_EQ(read.logs[0].contributorID, u"garbage"_s);
    EXPECT_TRUE(read.logs[0].facts.isEmpty());
    EXPECT_EQ(read.logs[1].contributorID, u"me"_s);
    ASSERT_EQ(read.logs[1].facts.size(), 2);
    EXPECT_EQ(read.logs[1].facts[0].label, u"Анна"_s);
    const QList<std::pair<QString, QString>> unreadable = {
        {u"generation"_s, u"другое поколение ключа (2, у каталога 1)"_s},
        {u"otherkey"_s, DirectoryCrypto::CryptoError::wrongKey().message()},
        {u"plain"_s, DirectoryCrypto::CryptoError::notEncrypted().message()},
    };
    EXPECT_EQ(read.unreadable, unreadable);

    // The own log under another key: nothing written.
    const SharedDirectoryRepo rekeyed{repo.root, u"BBCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567"_s, u"me"_s};
    const QByteArray before = readAllOf(repo.ownLogPath());
    EXPECT_THROW(rekeyed.append({aliasFact(fixedUuid(3), u"Вера"_s)}), DirectoryCrypto::CryptoError);
    EXPECT_EQ(readAllOf(repo.ownLogPath()), before);

    repo.removeOwnLog();
    repo.removeOwnLog();
    EXPECT_EQ(repo.readAll().logs.size(), 1);
}

TEST_F(SharedDirectoryRepoTest, SymbolicLinksNeverLeadWritesOrDeletesOutside)
{
    repo.openOrCreate();
    const QString outside = folder.path() + u"/outside"_s;
    writeFile(outside + u"/keep.txt"_s, "precious");
    ASSERT_TRUE(QFile::link(outside, repo.root + u"/contributors"_s));
    EXPECT_THROW(repo.append({aliasFact(fixedUuid(1), u"Анна"_s)}), SharedDirectoryRepo::RepoError);
    EXPECT_THROW(repo.removeOwnLog(), SharedDirectoryRepo::RepoError);
    QFile::remove(repo.root + u"/contributors"_s);
    QDir().mkpath(repo.root + u"/contributors"_s);
    ASSERT_TRUE(QFile::link(outside, repo.ownFolder()));
    EXPECT_THROW(repo.append({aliasFact(fixedUuid(1), u"Анна"_s)}), SharedDirectoryRepo::RepoError);
    EXPECT_THROW(repo.removeOwnLog(), SharedDirectoryRepo::RepoError);
    EXPECT_EQ(QDir(outside).entryList(QDir::Files), QStringList{u"keep.txt"_s});
}
