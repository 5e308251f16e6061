// The keychain in an isolated run (memory only) and, in child processes that are normal runs,
// against the real keyring of the test environment (gnome-keyring over the Secret Service).

#include "keychain/Keychain.h"
#include "settings/AppSettings.h"
#include "settings/LanguageModelSettings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QUuid>

#include <qt6keychain/keychain.h>

#include <cstdio>
#include <thread>

using namespace sayloom;
using namespace Qt::StringLiterals;

namespace {

const char *const actionVariable = "SAYLOOM_KEYCHAIN_CHILD_ACTION";
const char *const accountVariable = "SAYLOOM_KEYCHAIN_CHILD_ACCOUNT";

QString describe(const Keychain::Lookup &lookup)
{
    if (const auto *found = std::get_if<Keychain::Lookup::Found>(&lookup.outcome))
        return u"found:"_s + found->secret;
    if (const auto *failed = std::get_if<Keychain::Lookup::Failed>(&lookup.outcome))
        return u"failed:"_s + QString::number(failed->status);
    return u"missing"_s;
}

// Runs one action of the child test below in a normal run; answers its printed line.
QString inChild(const QString &action, const QString &account, const QMap<QString, QString> &extra = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        environment.insert(it.key(), it.value());
    environment.remove(AppSettings::isolatedRunVariable);
    environment.insert(u"SAYLOOM_TEST_REAL_SETTINGS"_s, u"1"_s);
    environment.insert(QString::fromLatin1(actionVariable), action);
    environment.insert(QString::fromLatin1(accountVariable), account);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=KeychainChild.Act"_s});
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return u"timeout"_s;
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("result="))
            return QString::fromUtf8(line.mid(7));
    }
    return u"no result (exit %1)"_s.arg(child.exitCode());
}

void writeRawItem(const QString &account, const QByteArray &data)
{
    QKeychain::WritePasswordJob job(Keychain::service);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(account);
    job.setBinaryData(data);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

} // namespace

TEST(KeychainChild, Act)
{
    const QString action = qEnvironmentVariable(actionVariable);
    if (action.isEmpty())
        GTEST_SKIP() << "runs only as the child of the keychain tests";
    ASSERT_FALSE(AppSettings::isIsolatedRun());
    const QString account = qEnvironmentVariable(accountVariable);
    QString result;
    if (action == u"set") {
        const bool stored = Keychain::set(u"ключ-доступа sk-тест"_s, account);
        result = (stored ? u"stored:"_s : u"not stored:"_s) + Keychain::string(account).value_or(u"<none>"_s);
    } else if (action == u"clear") {
        result = Keychain::set(QString(), account) ? u"cleared"_s : u"not cleared"_s;
    } else if (action == u"read") {
        result = describe(Keychain::lookup(account)) + u'|' + Keychain::string(account).value_or(u"<none>"_s);
    } else if (action == u"read-twice") {
        const std::optional<QString> first = Keychain::string(account);
        result = describe(Keychain::lookup(account)) + u'|' + first.value_or(u"<none>"_s);
    } else if (action == u"read-from-thread") {
        std::thread([&] { result = describe(Keychain::lookup(account)); }).join();
    } else if (action == u"settings") {
        Keychain::installAsSecretReader();
        result = AppSettings::readSecret(AppSettings::llmAPIKeyAccount).value_or(u"<none>"_s);
    } else if (action == u"write-bytes") {
        writeRawItem(account, QByteArray("\xff\xfe\xfd", 3));
        result = u"written"_s;
    }
    std::printf("result=%s\n", result.toUtf8().constData());
    std::fflush(stdout);
}

TEST(Keychain, RoundTripThroughTheRealKeyring)
{
    const QString account = u"sayloom.test."_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    EXPECT_EQ(inChild(u"read"_s, account), u"missing|<none>"_s);
    EXPECT_EQ(inChild(u"set"_s, account), u"stored:ключ-доступа sk-тест"_s);
    // A new process has an empty cache: the secret comes from the keyring, from any thread.
    EXPECT_EQ(inChild(u"read"_s, account), u"found:ключ-доступа sk-тест|ключ-доступа sk-тест"_s);
    EXPECT_EQ(inChild(u"read-from-thread"_s, account), u"found:ключ-доступа sk-тест"_s);
    EXPECT_EQ(inChild(u"clear"_s, account), u"cleared"_s);
    EXPECT_EQ(inChild(u"read"_s, account), u"missing|<none>"_s);
}

TEST(Keychain, AnItemThatIsNotTextIsAFailureNotASecret)
{
    const QString account = u"sayloom.test."_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_EQ(inChild(u"write-bytes"_s, account), u"written"_s);
    EXPECT_EQ(inChild(u"read"_s, account), u"failed:%1|<none>"_s.arg(Keychain::undecodableStatus));
    EXPECT_EQ(inChild(u"clear"_s, account), u"cleared"_s);
}

TEST(Keychain, TheSettingsReadTheLanguageModelKeyFromTheKeyring)
{
    ASSERT_EQ(inChild(u"set"_s, AppSettings::llmAPIKeyAccount), u"stored:ключ-доступа sk-тест"_s);
    EXPECT_EQ(inChild(u"settings"_s, QString()), u"ключ-доступа sk-тест"_s);
    EXPECT_EQ(inChild(u"clear"_s, AppSettings::llmAPIKeyAccount), u"cleared"_s);
}

TEST(Keychain, AnUnreachableKeyringIsAFailureNotAMissingSecret)
{
    const QString account = u"sayloom.test."_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // No session bus to reach the Secret Service: the read fails, and the failure is told apart
    // from a missing item (a missing item would also be remembered as "no secret").
    const QString answer = inChild(u"read-twice"_s, account, {{u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/bus"_s}});
    EXPECT_TRUE(answer.startsWith(u"failed:"_s)) << answer.toStdString();
    EXPECT_TRUE(answer.endsWith(u"|<none>"_s)) << answer.toStdString();
}

TEST(Keychain, AnIsolatedRunKeepsSecretsInMemory)
{
    ASSERT_TRUE(AppSettings::isIsolatedRun());
    const QString account = u"sayloom.test.isolated"_s;
    EXPECT_EQ(Keychain::string(account), std::nullopt);
    EXPECT_EQ(Keychain::lookup(account), Keychain::Lookup{Keychain::Lookup::Missing{}});
    EXPECT_TRUE(Keychain::set(u"секрет"_s, account));
    EXPECT_EQ(Keychain::string(account), u"секрет"_s);
    EXPECT_EQ(Keychain::lookup(account), Keychain::Lookup{Keychain::Lookup::Found{u"секрет"_s}});
    EXPECT_TRUE(Keychain::set(QString(), account));
    EXPECT_EQ(Keychain::string(account), std::nullopt);
    EXPECT_EQ(Keychain::lookup(account), Keychain::Lookup{Keychain::Lookup::Missing{}});
}
