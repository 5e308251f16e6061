#include <gtest/gtest.h>

#include <QByteArray>
#include <QLocale>

#ifdef SAYLOOM_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    // Widget tests run without a display unless the environment asks for one; test discovery
    // must also work where there is no display at all.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    // Every test process is an isolated run: its settings live in memory and its data folders under
    // a fresh temporary root, so no test touches a real user's settings or data. A test that needs
    // the file-backed behaviour of a normal run starts a child process with
    // SAYLOOM_TEST_REAL_SETTINGS set and XDG folders of its own.
    if (!qEnvironmentVariableIsSet("SAYLOOM_TEST_REAL_SETTINGS"))
        qputenv("SAYLOOM_ISOLATED_RUN", QByteArrayLiteral("1"));
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    TestApplication::setApplicationName(QStringLiteral("Sayloom"));
    TestApplication::setOrganizationName(QString());
    return RUN_ALL_TESTS();
}
