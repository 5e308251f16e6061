#include "LaunchStore.h"

#include "shell/QuitRequest.h"

#include "CommandLineOutput.h"

#include "foundation/Error.h"
#include "foundation/Log.h"
#include "keychain/Keychain.h"
#include "storage/PersistenceController.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <exception>

using namespace Qt::StringLiterals;

namespace sayloom::LaunchStore {

Opening open()
{
    Keychain::installAsSecretReader();
    try {
        // Opening carries out a staged move of the data folder first, then opens the store in
        // the location in force and checks its schema stamp; the launch snapshot follows.
        PersistenceController &controller = PersistenceController::openForGraphicalLaunch();
        controller.probeAfterLaunch(countProbeDelay);
        return {&controller, QString()};
    } catch (...) {
        const QString reason = describeException(std::current_exception());
        Log::write(u"Sayloom][launch", QString(u"база не открылась, приложение не запущено: "_s + reason));
        if (!Log::echoesToStandardError())
            writeStandardError(reason + u'\n');
        return {nullptr, reason};
    }
}

void installHealthHandlers(QObject &owner)
{
    StoreHealth &health = StoreHealth::shared();
    QPointer<QObject> alive(&owner);
    health.present = [alive](const StoreHealth::Failure &failure) {
        // Never inside the save that failed: the alert runs from the event loop.
        if (!alive)
            return;
        QTimer::singleShot(0, alive.data(), [alive, failure] {
            if (alive)
                showStoreFailureAlert(failure);
        });
    };
    health.schemaChanged = [] { return PersistenceController::shared().schemaStampDiffers(); };
    QTimer::singleShot(0, &owner, [] { StoreHealth::shared().presentPendingIfNeeded(); });
}

void showStoreFailureAlert(const StoreHealth::Failure &failure)
{
    QMessageBox alert(QMessageBox::Critical, QString(), StoreHealth::Failure::alertTitle(), QMessageBox::NoButton);
    alert.setInformativeText(failure.alertMessage());
    QPushButton *quit = alert.addButton(u"Завершить Sayloom"_s, QMessageBox::AcceptRole);
    QPushButton *goOn = alert.addButton(u"Продолжить без сохранения"_s, QMessageBox::RejectRole);
    alert.setDefaultButton(quit);
    alert.setEscapeButton(goOn);
    alert.setObjectName(u"storeFailureAlert"_s);
    alert.show();
    alert.raise();
    alert.activateWindow();
    alert.exec();
    if (alert.clickedButton() == quit)
        QuitRequest::request();
}

} // namespace sayloom::LaunchStore
