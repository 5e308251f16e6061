// One copy per user: the instance lock, link forwarding over the socket, the guard's questions
// and the refusal of store commands while a copy runs. The running copies are real processes.

#include "ProgramProcess.h"
#include "TestSupport.h"

#include "entry/CommandLineOutput.h"
#include "entry/InstanceLock.h"
#include "entry/ProgramArguments.h"
#include "entry/SingleInstanceGuard.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;
using sayloom::InstanceLock;
using sayloom::ProgramArguments;
using sayloom::SingleInstanceGuard;
using sayloom::testing::ProgramProcess;
using sayloom::testing::Sandbox;
using sayloom::testing::waitUntil;

namespace {

const QString meetingA = u"3F2504E0-4F89-11D3-9A0C-0305E82C3301"_s;
const QString meetingB = u"9B1DEB4D-3B7D-4BAD-9BDD-2B0D7B3DCB6D"_s;

QString receivedLine(const QString &id)
{
    return u"ссылка на встречу "_s + id + u" получена"_s;
}

QString socketPath(const Sandbox &sandbox)
{
    return sandbox.instanceFolder() + u"/instance.socket"_s;
}

std::unique_ptr<ProgramProcess> startRunningCopy(const Sandbox &sandbox, const QStringList &arguments = {})
{
    auto copy = std::make_unique<ProgramProcess>(sandbox, arguments);
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(socketPath(sandbox)) || !copy->isRunning(); }))
        << copy->standardError().toStdString();
    return copy;
}

qint64 lockHolder(const Sandbox &sandbox)
{
    QFile file(sandbox.instanceFolder() + u"/instance.lock"_s);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().trimmed().toLongLong();
}

TEST(InstanceLink, ASecondStartHandsItsLinkToTheRunningCopy)
{
    Sandbox sandbox;
    auto first = startRunningCopy(sandbox);
    ASSERT_TRUE(first->isRunning());

    const auto second = sayloom::testing::runProgram(sandbox, {u"sayloom://Meeting/"_s + meetingA.toLower() + u"/"_s});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.standardOutput, QString());
    EXPECT_TRUE(second.standardError.contains(u"[Sayloom][launch] ссылка передана запущенной копии"_s));
    EXPECT_FALSE(second.standardError.contains(u"launch.preStore"_s)) << "the second start went on launching";
    EXPECT_TRUE(first->waitForError(receivedLine(meetingA))) << first->standardError().toStdString();
    EXPECT_TRUE(first->isRunning());
}

TEST(InstanceLink, TheLastRecognisedLinkWinsAndABadOneAloneIsReported)
{
    Sandbox sandbox;
    auto first = startRunningCopy(sandbox);

    // An unrecognised link followed by a valid one: the valid one, without a complaint.
    const auto mixed = sayloom::testing::runProgram(
        sandbox, {u"sayloom://meeting/not-a-uuid"_s, u"https://example.org/x"_s, u"sayloom://meeting/"_s + meetingB});
    EXPECT_EQ(mixed.exitCode, 0);
    ASSERT_TRUE(first->waitForError(receivedLine(meetingB))) << first->standardError().toStdString();
    EXPECT_FALSE(first->standardError().contains(u"не распознана"_s));

    // A malformed id alone: logged (and the user is told), the copy keeps running.
    const auto bad = sayloom::testing::runProgram(sandbox, {u"sayloom://meeting/"_s + meetingA + u"/extra"_s});
    EXPECT_EQ(bad.exitCode, 0);
    EXPECT_TRUE(first->waitForError(u"[Sayloom][link] ссылка не распознана: sayloom://meeting/"_s + meetingA
                                    + u"/extra"_s))
        << first->standardError().toStdString();
    EXPECT_TRUE(first->isRunning());
}

TEST(InstanceLink, TheFirstStartOpensItsOwnLink)
{
    Sandbox sandbox;
    auto first = startRunningCopy(sandbox, {u"sayloom://meeting/"_s + meetingA});
    ASSERT_TRUE(first->isRunning());
    EXPECT_TRUE(first->waitForError(receivedLine(meetingA))) << first->standardError().toStdString();
}

TEST(InstanceLock, TwoStartsRacingLeaveOneCopyThatGotBothLinks)
{
    for (int round = 0; round < 3; ++round) {
        Sandbox sandbox;
        ProgramProcess a(sandbox, {u"sayloom://meeting/"_s + meetingA});
        ProgramProcess b(sandbox, {u"sayloom://meeting/"_s + meetingB});
        ASSERT_TRUE(waitUntil([&] { return !a.isRunning() || !b.isRunning(); }))
            << a.standardError().toStdString() << b.standardError().toStdString();
        ProgramProcess &winner = a.isRunning() ? a : b;
        ProgramProcess &loser = a.isRunning() ? b : a;
        EXPECT_EQ(loser.exitCode(), 0) << loser.standardError().toStdString();
        EXPECT_TRUE(loser.standardError().contains(u"ссылка передана запущенной копии"_s)) << loser.standardError().toStdString();
        EXPECT_TRUE(winner.waitForError(receivedLine(meetingA))) << winner.standardError().toStdString();
        EXPECT_TRUE(winner.waitForError(receivedLine(meetingB))) << winner.standardError().toStdString();
        EXPECT_EQ(lockHolder(sandbox), winner.processId());
    }
}

TEST(InstanceLock, ACopyThatQuitsDuringTheWaitLetsTheNewOneOpenWithoutAQuestion)
{
    Sandbox sandbox;
    auto first = startRunningCopy(sandbox);
    ProgramProcess second(sandbox, {});
    // The second start is now waiting for the lock; the first one quits.
    first->terminate();
    ASSERT_TRUE(waitUntil([&] { return lockHolder(sandbox) == second.processId(); }))
        << second.standardError().toStdString();
    // Past the guard without a question: the launch reaches the store step.
    EXPECT_TRUE(second.waitForError(u"perf launch.preStore"_s)) << second.standardError().toStdString();
    EXPECT_FALSE(second.standardError().contains(u"уже запущено копий"_s));
    EXPECT_TRUE(second.isRunning());
}

TEST(InstanceLock, WithTheGuardSwitchedOffASecondCopyOpensAtOnce)
{
    Sandbox sandbox;
    auto first = startRunningCopy(sandbox);
    ASSERT_TRUE(first->isRunning());
    ProgramProcess second(sandbox, {u"-sayloom.singleInstanceGuard"_s, u"false"_s});
    // A guarded start could only pass a held lock through its question; this one reaches the store
    // step without asking.
    ASSERT_TRUE(second.waitForError(u"perf launch.preStore"_s)) << second.standardError().toStdString();
    EXPECT_FALSE(second.standardError().contains(u"уже запущено копий"_s));
    EXPECT_EQ(lockHolder(sandbox), first->processId()) << "the first copy keeps the lock and the links";
    EXPECT_TRUE(first->isRunning());
}

// The guard inside this process, against a real running copy in a sandbox. The alert is answered
// by pressing one of its buttons as soon as it is shown.
class GuardAgainstRunningCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        running = startRunningCopy(sandbox);
        ASSERT_TRUE(running->isRunning());
        lock = std::make_unique<InstanceLock>(sandbox.instanceFolder());
    }

    void answerAlertWith(const QString &button)
    {
        auto *timer = new QTimer(qApp);
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [this, timer, button] {
            auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!alert)
                return;
            shownAlert = alert->objectName();
            shownTitle = alert->text();
            for (QAbstractButton *candidate : alert->buttons()) {
                buttonTexts.append(candidate->text());
                if (candidate->text() == button)
                    candidate->click();
            }
            timer->deleteLater();
        });
        timer->start();
    }

    SingleInstanceGuard::Config quickConfig() const
    {
        return {.enabled = true,
                .recordingsRoot = sandbox.path(u"Recordings"_s),
                .waitWindow = std::chrono::milliseconds(300)};
    }

    Sandbox sandbox;
    std::unique_ptr<ProgramProcess> running;
    std::unique_ptr<InstanceLock> lock;
    QString shownAlert;
    QString shownTitle;
    QStringList buttonTexts;
};

TEST_F(GuardAgainstRunningCopy, OpeningAnywayIsTheUsersChoice)
{
    answerAlertWith(u"Всё равно открыть"_s);
    SingleInstanceGuard guard(*lock, quickConfig());
    EXPECT_TRUE(guard.check());
    EXPECT_EQ(shownAlert, u"singleInstanceAlert"_s);
    EXPECT_EQ(shownTitle, u"Sayloom уже запущен"_s);
    EXPECT_EQ(buttonTexts, (QStringList{u"Перейти к запущенной"_s, u"Всё равно открыть"_s}));
    EXPECT_FALSE(lock->isHeld());
}

TEST_F(GuardAgainstRunningCopy, GoingBackBringsTheRunningCopyForward)
{
    answerAlertWith(u"Перейти к запущенной"_s);
    SingleInstanceGuard guard(*lock, quickConfig());
    EXPECT_FALSE(guard.check());
    EXPECT_TRUE(running->waitForError(u"другая копия попросила показать эту"_s)) << running->standardError().toStdString();
}

TEST_F(GuardAgainstRunningCopy, ATrackWrittenJustNowLeavesNoWayToOpen)
{
    QDir().mkpath(sandbox.path(u"Recordings/2026-12-17 09-00"_s));
    QFile track(sandbox.path(u"Recordings/2026-12-17 09-00/mic.m4a"_s));
    ASSERT_TRUE(track.open(QIODevice::WriteOnly));
    track.write("audio");
    track.close();

    answerAlertWith(u"Перейти к запущенной"_s);
    SingleInstanceGuard guard(*lock, quickConfig());
    EXPECT_FALSE(guard.check());
    EXPECT_EQ(shownAlert, u"singleInstanceRecordingAlert"_s);
    EXPECT_EQ(shownTitle, u"Похоже, сейчас идёт запись звонка"_s);
    EXPECT_EQ(buttonTexts, QStringList{u"Перейти к запущенной"_s});
    EXPECT_TRUE(running->waitForError(u"другая копия попросила показать эту"_s));
}

TEST_F(GuardAgainstRunningCopy, SwitchedOffItOpensAtOnce)
{
    auto config = quickConfig();
    config.enabled = false;
    config.waitWindow = std::chrono::seconds(30);
    SingleInstanceGuard guard(*lock, config);
    EXPECT_TRUE(guard.check());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(GuardAgainstRunningCopy, OtherRunningCopiesNamesTheHolder)
{
    const auto copies = sayloom::otherRunningCopies(*lock);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies.first().processId, running->processId());
}

TEST_F(GuardAgainstRunningCopy, StoreCommandsAreRefusedUnlessForced)
{
    ::testing::internal::CaptureStderr();
    bool refused = false;
    try {
        sayloom::refuseIfAppIsRunning(ProgramArguments({u"sayloom"_s, u"--list-notes"_s}), *lock);
    } catch (const sayloom::CommandExit &exit) {
        refused = exit.status == 1;
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(QString::fromStdString(::testing::internal::GetCapturedStderr()),
              u"Sayloom сейчас запущен. Эта команда открывает базу и может обновить её под схему этой сборки — "
              u"тогда запущенная копия перестанет сохранять записи.\nЗакройте приложение и повторите (или добавьте "
              u"--force, если уверены).\n"_s);

    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(sayloom::refuseIfAppIsRunning(
        ProgramArguments({u"sayloom"_s, u"--list-notes"_s, u"--all"_s, u"--force"_s}), *lock));
    EXPECT_EQ(QString::fromStdString(::testing::internal::GetCapturedStderr()),
              u"⚠️  Sayloom запущен — продолжаю из-за --force.\n"_s);
}

TEST(Guard, WithNoOtherCopyItTakesTheLockAndStaysSilent)
{
    Sandbox sandbox;
    InstanceLock lock(sandbox.instanceFolder());
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(sayloom::refuseIfAppIsRunning(ProgramArguments({u"sayloom"_s, u"--list-notes"_s}), lock));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string());

    SingleInstanceGuard guard(lock, {.enabled = true, .recordingsRoot = sandbox.path(u"Recordings"_s)});
    EXPECT_TRUE(guard.check());
    EXPECT_TRUE(lock.isHeld());
    // Now this process is the running copy for everyone else.
    InstanceLock other(sandbox.instanceFolder());
    EXPECT_FALSE(other.tryAcquire());
    const auto copies = sayloom::otherRunningCopies(other);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies.first().processId, QCoreApplication::applicationPid());
    lock.release();
    EXPECT_TRUE(other.tryAcquire());
}

} // namespace
