#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

const QString service = QStringLiteral("com.sayloom.app.environment-test");

// Runs a keychain job to its end and returns its error code.
QKeychain::Error runJob(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return job.error();
}

} // namespace

TEST(Keychain, WritesReadsAndDeletesASecret)
{
    if (qEnvironmentVariableIsEmpty("SAYLOOM_TEST_ENVIRONMENT"))
        GTEST_SKIP() << "runs inside scripts/test-environment";
    const QString secret = QStringLiteral("ключ-sk-проверка-42");

    QKeychain::WritePasswordJob write(service);
    write.setKey(QStringLiteral("llm.apiKey"));
    write.setTextData(secret);
    ASSERT_EQ(runJob(write), QKeychain::NoError) << write.errorString().toStdString();

    QKeychain::ReadPasswordJob read(service);
    read.setKey(QStringLiteral("llm.apiKey"));
    ASSERT_EQ(runJob(read), QKeychain::NoError) << read.errorString().toStdString();
    EXPECT_EQ(read.textData(), secret);

    QKeychain::DeletePasswordJob erase(service);
    erase.setKey(QStringLiteral("llm.apiKey"));
    ASSERT_EQ(runJob(erase), QKeychain::NoError) << erase.errorString().toStdString();

    QKeychain::ReadPasswordJob again(service);
    again.setKey(QStringLiteral("llm.apiKey"));
    EXPECT_EQ(runJob(again), QKeychain::EntryNotFound);
}
