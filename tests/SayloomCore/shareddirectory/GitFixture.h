#pragma once

// Real git on local repositories: a bare repository as the team's remote, working copies beside
// it, a temporary HOME and no global configuration, so the user's own settings never leak in.

#include "shareddirectory/GitBackend.h"

#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sayloom::testing {

class GitFixture : public ::testing::Test {
protected:
    QTemporaryDir folder;
    EnvironmentVariable home{"HOME", folder.path()};
    EnvironmentVariable globalConfig{"GIT_CONFIG_GLOBAL", QStringLiteral("/dev/null")};

    QString path(const QString &relative) const { return folder.path() + u'/' + relative; }

    // A plain git command for setting up and inspecting; fails the test when git does.
    QString git(const QStringList &arguments, const QString &workdir)
    {
        QProcess process;
        process.setWorkingDirectory(workdir);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("git"), arguments);
        process.waitForFinished(-1);
        const QString output = QString::fromUtf8(process.readAll());
        EXPECT_EQ(process.exitCode(), 0) << arguments.join(u' ').toStdString() << ": " << output.toStdString();
        return output;
    }

    QString makeBare(const QString &name = QStringLiteral("team.git"))
    {
        git({QStringLiteral("init"), QStringLiteral("--bare"), QStringLiteral("-b"), QStringLiteral("main"), path(name)},
            folder.path());
        return path(name);
    }

    GitBackend backend(const QString &remote, const QString &workdir) const
    {
        return GitBackend{.remoteURL = remote, .workdir = path(workdir)};
    }
};

} // namespace sayloom::testing
