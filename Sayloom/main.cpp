#include "entry/ProgramInfo.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

#include <cstdio>
#include <cstring>

using namespace sayloom;

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", qPrintable(QString::fromUtf16(ProgramInfo::applicationName)),
                    qPrintable(ProgramInfo::version()));
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf16(ProgramInfo::applicationName));
    QApplication::setApplicationVersion(ProgramInfo::version());
    QApplication::setQuitOnLastWindowClosed(false);

    QMenu menu;
    QAction *quit = menu.addAction(QStringLiteral("Выйти"));
    QObject::connect(quit, &QAction::triggered, &app, &QApplication::quit);

    QSystemTrayIcon tray;
    tray.setIcon(QIcon::fromTheme(QStringLiteral("audio-input-microphone"),
                                  QApplication::style()->standardIcon(QStyle::SP_MediaVolume)));
    tray.setToolTip(QString::fromUtf16(ProgramInfo::applicationName));
    tray.setContextMenu(&menu);
    tray.show();

    return app.exec();
}
