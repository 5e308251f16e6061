// The git runner against real local repositories.

#include "shareddirectory/GitBackend.h"

#include "DirectoryFixtures.h"
#include "GitFixture.h"

#include <QFile>

#include <csignal>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

const QStringList standardPaths = {u"directory.json"_s, u"README.md"_s, u"contributors/me"_s};

} // namespace

TEST(GitBackendAddress, SupportedRemotes)
{
    struct Case {
        const char *address;
        bool supported;
    };
    const Case cases[] = {
        {"HTTPS://example.org/team.git", true}, {"ssh://git@example.org/team.git", true},
        {"git://example.org/team.git", true},   {"file:///srv/team.git", true},
        {"/srv/team.git", true},                {"git@example.org:team/directory.git", true},
        {"  git@example.org:team.git \n", true}, {"-uhack@example.org:x", false},
        {"ssh::example.org/team.git", false},   {"example.org:team.git", false},
        {"@example.org:team.git", false},       {"git@example.org", false},
        {"", false},                            {"relative/path", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GitBackend::isSupportedRemote(QString::fromUtf8(c.address)), c.supported) << c.address;
}

class GitBackendTest : public GitFixture {
protected:
    // Both working copies on one first commit of the remote.
    void startShared(const GitBackend &first, const GitBackend &second)
    {
        first.prepare();
        writeFile(first.workdir + u"/README.md"_s, "shared start");
        ASSERT_TRUE(first.commitAndPush(u"start"_s, standardPaths));
        second.prepare();
    }
};

TEST_F(GitBackendTest, MissingGitIsReportedBeforeAnyProcess)
{
    const GitBackend git = backend(makeBare(), u"copy"_s);
    EnvironmentVariable path("PATH", folder.path());
    for (const auto &operation : {std::function<void()>([&] { git.prepare(); }), std::function<void()>([&] { git.pull(); }),
                                  std::function<void()>([&] { git.commitAndPush(u"m"_s, standardPaths); })}) {
        try {
            operation();
            ADD_FAILURE() << "ran";
        } catch (const GitBackend::SetupError &error) {
            EXPECT_EQ(error.message(), u"Не найден git. Установите его из пакетов системы (например, apt install git)."_s);
        }
    }
}

TEST_F(GitBackendTest, EmptyCloneCommitPushAndNothingToCommit)
{
    const QString bare = makeBare();
    writeFile(path(u"copy/stale.txt"_s), "not a clone");
    const GitBackend git = backend(bare, u"copy"_s);
    git.prepare();
    EXPECT_FALSE(QFile::exists(path(u"copy/stale.txt"_s)));
    EXPECT_EQ(git.run({u"symbolic-ref"_s, u"--short"_s, u"HEAD"_s}).trimmed(), u"main"_s);
    EXPECT_FALSE(git.commitAndPush(u"m"_s, standardPaths));

    writeFile(path(u"copy/directory.json"_s), "{}");
    writeFile(path(u"copy/contributors/me/facts.jsonl.enc"_s), "box");
    writeFile(path(u"copy/stray.txt"_s), "stays local");
    EXPECT_TRUE(git.commitAndPush(u"sayloom: обновление каталога"_s, standardPaths));
    const QString files = this->git({u"ls-tree"_s, u"-r"_s, u"--name-only"_s, u"main"_s}, bare);
    EXPECT_EQ(files, u"contributors/me/facts.jsonl.enc\ndirectory.json\n"_s);
    const QString commits = this->git({u"log"_s, u"--format=%s|%ae"_s, u"main"_s}, bare);
    EXPECT_EQ(commits, u"sayloom: обновление каталога|"_s + GitBackend::committerEmail + u'\n');
    // Unchanged: no commit, no push.
    EXPECT_FALSE(git.commitAndPush(u"again"_s, standardPaths));
    EXPECT_EQ(this->git({u"rev-list"_s, u"--count"_s, u"main"_s}, bare).trimmed(), u"1"_s);
}

TEST_F(GitBackendTest, PushRaceEndsInMergeAndSecondPush)
{
    const QString bare = makeBare();
    const GitBackend first = backend(bare, u"first"_s), second = backend(bare, u"second"_s);
    startShared(first, second);
    writeFile(path(u"first/contributors/me/log"_s), "1");
    ASSERT_TRUE(first.commitAndPush(u"one"_s, standardPaths));
    writeFile(path(u"second/contributors/me/other"_s), "2");
    ASSERT_TRUE(second.commitAndPush(u"two"_s, standardPaths));
    const QString files = git({u"ls-tree"_s, u"-r"_s, u"--name-only"_s, u"main"_s}, bare);
    EXPECT_EQ(files, u"README.md\ncontributors/me/log\ncontributors/me/other\n"_s);
    first.pull();
    EXPECT_TRUE(QFile::exists(path(u"first/contributors/me/other"_s)));
}

TEST_F(GitBackendTest, ConflictIsAbortedAndReported)
{
    const QString bare = makeBare();
    const GitBackend first = backend(bare, u"first"_s), second = backend(bare, u"second"_s);
    startShared(first, second);
    writeFile(path(u"first/directory.json"_s), "first");
    ASSERT_TRUE(first.commitAndPush(u"one"_s, standardPaths));
    writeFile(path(u"second/directory.json"_s), "second");
    try {
        second.commitAndPush(u"two"_s, standardPaths);
        ADD_FAILURE() << "pushed";
    } catch (const GitBackend::GitError &error) {
        EXPECT_TRUE(error.command.startsWith(u"-c user.name=Sayloom"_s)) << error.command.toStdString();
        EXPECT_NE(error.status, 0);
    }
    EXPECT_FALSE(QFile::exists(path(u"second/.git/MERGE_HEAD"_s)));
    EXPECT_EQ(git({u"status"_s, u"--porcelain"_s}, path(u"second"_s)), QString());
    // The next pull meets the same conflict, not a half-finished merge.
    EXPECT_THROW(second.pull(), GitBackend::GitError);
    EXPECT_FALSE(QFile::exists(path(u"second/.git/MERGE_HEAD"_s)));
}

TEST_F(GitBackendTest, ChangedAddressReclones)
{
    const QString old = makeBare(u"old.git"_s), fresh = makeBare(u"new.git"_s);
    backend(old, u"copy"_s).prepare();
    const GitBackend moved = backend(fresh, u"copy"_s);
    moved.prepare();
    EXPECT_EQ(moved.run({u"remote"_s, u"get-url"_s, u"origin"_s}).trimmed(), fresh);
    writeFile(path(u"copy/directory.json"_s), "{}");
    ASSERT_TRUE(moved.commitAndPush(u"m"_s, standardPaths));
    EXPECT_EQ(git({u"rev-list"_s, u"--all"_s, u"--count"_s}, old).trimmed(), u"0"_s);
    EXPECT_EQ(git({u"rev-list"_s, u"--count"_s, u"main"_s}, fresh).trimmed(), u"1"_s);
}

TEST_F(GitBackendTest, HangingGitIsStoppedWithItsGroup)
{
    const QString bin = path(u"bin"_s);
    QDir().mkpath(bin);
    writeFile(bin + u"/git"_s, "#!/bin/sh\nsleep 600 &\necho $! > \"$HOME/child.pid\"\nwait\n");
    QFile::setPermissions(bin + u"/git"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EnvironmentVariable pathVariable("PATH", bin + u":/usr/bin:/bin"_s);
    GitBackend git = backend(u"/nowhere.git"_s, u"copy"_s);
    git.timeout = 1;
    try {
        git.run({u"fetch"_s, u"origin"_s}, folder.path());
        ADD_FAILURE() << "returned";
    } catch (const GitBackend::GitError &error) {
        EXPECT_EQ(error.status, -1);
        EXPECT_EQ(error.message(), u"git fetch origin завершился с кодом -1: превышено время ожидания (1 с)"_s);
    }
    QFile pidFile(path(u"child.pid"_s));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t child = pid_t(pidFile.readAll().trimmed().toInt());
    ASSERT_GT(child, 0);
    // The grandchild got SIGKILL with its group: gone, or at most a zombie awaiting its new parent.
    const auto gone = [&] {
        QFile stat(u"/proc/"_s + QString::number(child) + u"/stat"_s);
        return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
    };
    EXPECT_TRUE(waitUntil(gone)) << "still running";
}
