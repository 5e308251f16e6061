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
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    TestApplication::setApplicationName(QStringLiteral("Sayloom"));
    TestApplication::setOrganizationName(QString());
    return RUN_ALL_TESTS();
}
