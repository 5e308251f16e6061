#include "SingleInstanceGuard.h"

#include "CommandLineOutput.h"
#include "InstanceChannel.h"
#include "RecentRecording.h"

#include "foundation/Log.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPushButton>

#include <thread>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

void logLaunch(const QString &message)
{
    // Written as "[Sayloom][launch] …".
    Log::write(u"Sayloom][launch", message);
}

void activateFirstCopy(const QList<RunningCopy> &copies, const InstanceLock &lock)
{
    // The copy that holds the lock listens beside it; a copy that quit meanwhile just does not answer.
    if (!copies.isEmpty())
        InstanceChannel::sendActivate(lock.socketPath());
}

void bringToFront(QMessageBox &alert)
{
    alert.show();
    alert.raise();
    alert.activateWindow();
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(InstanceLock &lock, Config config)
    : m_lock(lock), m_config(std::move(config))
{
}

bool SingleInstanceGuard::forwardLinks(const QList<QUrl> &links)
{
    if (links.isEmpty())
        return false;
    QDeadlineTimer deadline(m_config.waitWindow);
    for (;;) {
        if (m_lock.tryAcquire())
            return false;
        if (InstanceChannel::sendLinks(m_lock.socketPath(), links)) {
            logLaunch(u"ссылка передана запущенной копии"_s);
            return true;
        }
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(m_config.pollInterval);
    }
}

bool SingleInstanceGuard::check()
{
    // Taking the lock is the query: whoever holds it is the other copy.
    if (m_lock.tryAcquire())
        return true;
    if (!m_config.enabled)
        return true;

    QDeadlineTimer deadline(m_config.waitWindow);
    while (!deadline.hasExpired()) {
        std::this_thread::sleep_for(m_config.pollInterval);
        if (m_lock.tryAcquire())
            return true;
    }
    QList<RunningCopy> copies = otherRunningCopies(m_lock);
    if (copies.isEmpty()) {
        // It quit between the last look and now.
        if (m_lock.tryAcquire())
            return true;
        copies.append(RunningCopy{});
    }
    const qsizetype count = copies.size();

    if (recordingTrackWrittenRecently(m_config.recordingsRoot, Date::now())) {
        logLaunch(u"отказ: запущено копий "_s + QString::number(count) + u", дорожку записи писали только что"_s);
        QMessageBox alert(QMessageBox::Critical, QString(), u"Похоже, сейчас идёт запись звонка"_s, QMessageBox::NoButton);
        alert.setInformativeText(
            u"Sayloom уже запущен, и запись звонка обновлялась только что. Обе копии работают с одной базой: "
            u"если открыть эту, она обновит базу под себя — и та, что пишет звонок, перестанет сохранять: "
            u"встреча останется только аудиофайлом, а её расшифровка соберётся без вашего голоса.\n\n"
            u"Дождитесь конца записи и откройте снова. Если запись уже закончилась, попробуйте через полминуты."_s);
        alert.addButton(u"Перейти к запущенной"_s, QMessageBox::AcceptRole);
        alert.setObjectName(u"singleInstanceRecordingAlert"_s);
        bringToFront(alert);
        alert.exec();
        activateFirstCopy(copies, m_lock);
        return false;
    }
    return askUser(count, copies, m_lock);
}

bool SingleInstanceGuard::askUser(qsizetype count, const QList<RunningCopy> &copies, const InstanceLock &lock)
{
    logLaunch(u"уже запущено копий приложения: "_s + QString::number(count));
    QMessageBox alert(QMessageBox::Warning, QString(), u"Sayloom уже запущен"_s, QMessageBox::NoButton);
    alert.setInformativeText(
        u"Обе копии работают с одной базой. Если версии различаются, эта копия обновит базу под себя — "
        u"и уже запущенная перестанет сохранять записи, продолжая при этом записывать звонок.\n\n"
        u"Лучше вернуться к запущенной копии, а эту не открывать."_s);
    QPushButton *goBack = alert.addButton(u"Перейти к запущенной"_s, QMessageBox::AcceptRole);
    alert.addButton(u"Всё равно открыть"_s, QMessageBox::DestructiveRole);
    alert.setDefaultButton(goBack);
    alert.setEscapeButton(goBack);
    alert.setObjectName(u"singleInstanceAlert"_s);
    bringToFront(alert);
    alert.exec();
    if (alert.clickedButton() == goBack) {
        activateFirstCopy(copies, lock);
        return false;
    }
    logLaunch(u"пользователь открыл вторую копию несмотря на предупреждение"_s);
    return true;
}

void refuseIfAppIsRunning(const ProgramArguments &arguments)
{
    refuseIfAppIsRunning(arguments, InstanceLock::process());
}

void refuseIfAppIsRunning(const ProgramArguments &arguments, const InstanceLock &lock)
{
    if (otherRunningCopies(lock).isEmpty())
        return;
    if (arguments.contains(u"--force")) {
        writeStandardError(u"⚠️  Sayloom запущен — продолжаю из-за --force.\n"_s);
        return;
    }
    writeStandardError(u"Sayloom сейчас запущен. Эта команда открывает базу и может обновить её под схему этой "
                       u"сборки — тогда запущенная копия перестанет сохранять записи.\n"
                       u"Закройте приложение и повторите (или добавьте --force, если уверены).\n"_s);
    throw CommandExit{1};
}

} // namespace sayloom
