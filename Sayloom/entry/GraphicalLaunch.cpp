#include "GraphicalLaunch.h"

#include "DesktopEntry.h"
#include "FirstRunDefaults.h"
#include "InstanceChannel.h"
#include "InstanceLock.h"
#include "LaunchSettings.h"
#include "LaunchStore.h"
#include "MeetingLink.h"
#include "ProgramInfo.h"
#include "SingleInstanceGuard.h"
#include "UnknownArgumentGuard.h"

#include "appstate/AppState.h"
#include "shell/AppDelegate.h"
#include "meetingaudio/RecordingImport.h"
#include "mcp/MCPService.h"
#include "settingswindow/SettingsWindow.h"
#include "foundation/Log.h"
#include "interfacekit/MarkdownDocument.h"
#include "settings/AppSettings.h"
#include "storage/PerfTrace.h"

#include <QApplication>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace sayloom {

int runGraphicalLaunch(int &argc, char **argv, const ProgramArguments &arguments)
{
    if (UnknownArgumentGuard::rejectUnknownArguments(arguments))
        return 2;

    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf16(ProgramInfo::applicationName));
    QApplication::setApplicationVersion(ProgramInfo::version());
    QApplication::setDesktopFileName(QString::fromUtf16(ProgramInfo::identifier));
    // A menu-bar application: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    const LaunchSettings settings = LaunchSettings::current();
    InstanceLock &lock = InstanceLock::process();
    SingleInstanceGuard guard(lock, {.enabled = settings.singleInstanceGuard, .recordingsRoot = settings.recordingsRoot});
    // A link opened while a copy runs goes to that copy, which opens it; this start ends.
    const QList<QUrl> links = sayloomLinksIn(arguments.list().mid(1));
    if (guard.forwardLinks(links))
        return 0;
    if (!guard.check())
        return 0;

    MeetingLinkHandler linkHandler;
    InstanceChannel channel;
    QObject::connect(&channel, &InstanceChannel::linksReceived, &linkHandler, &MeetingLinkHandler::openLinks);
    // "sayloom:" links clicked in generated text open like links handed over by the desktop.
    MarkdownLinks::setProgramLinkHandler([&linkHandler](const QUrl &url) { linkHandler.openLinks({url}); });
    QObject::connect(&channel, &InstanceChannel::activationRequested, [] {
        Log::write(u"Sayloom][launch", u"другая копия попросила показать эту"_s);
    });
    if (lock.isHeld())
        channel.listen(lock.socketPath());

    FirstRunDefaults::seedFirstRunDefaults(*settings.defaults, settings.storeFiles);
    // An isolated run leaves the user's desktop alone.
    if (!AppSettings::isIsolatedRun())
        DesktopEntry::install(QApplication::applicationFilePath());

    PerfTrace::mark(u"launch.preStore"_s);
    // The store opens with its launch snapshot ("запуск"), inside the interval
    // "launch.storeOpenAndSnapshot". A store that cannot be opened ends the start: the program
    // never runs without its archive.
    const LaunchStore::Opening store = LaunchStore::open();
    if (!store.controller)
        return storeFailureStatus;
    LaunchStore::installHealthHandlers(application);
    // The one application state, wired before any interface exists: it recovers interrupted
    // recordings and installs its timers and observers. Then the shell: the tray item, the
    // recording panel, the update check and the quit confirmation.
    std::unique_ptr<AppDelegate> delegate;
    PerfTrace::measure(u"launch.appDelegateInit"_s, 0, [&delegate] { delegate = std::make_unique<AppDelegate>(AppState::shared()); });
    RecordingImport::installInApplication(delegate->appState());
    MCPService::installInApplication(delegate->appState());
    SettingsWindow::installInApplication(*delegate);
    delegate->launch();

    if (!links.isEmpty())
        QTimer::singleShot(0, &linkHandler, [&linkHandler, links] { linkHandler.openLinks(links); });
    const int status = QApplication::exec();
    MarkdownLinks::setProgramLinkHandler({});
    return status;
}

} // namespace sayloom
