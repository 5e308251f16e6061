#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <string>

namespace {

// How long OpenMP's threads spin before they sleep, as OpenMP settled it when this test program
// starts with the given wait policy in its environment (none when empty): OpenMP prints its
// settings at start when asked to. Its default spins a while (300000); passive waits spin none.
QString startedSpinCount(const QString &policy)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("OMP_WAIT_POLICY"));
    if (!policy.isEmpty())
        environment.insert(QStringLiteral("OMP_WAIT_POLICY"), policy);
    environment.insert(QStringLiteral("OMP_DISPLAY_ENV"), QStringLiteral("verbose"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--gtest_list_tests")});
    if (!child.waitForFinished(-1))
        return QStringLiteral("did not finish");
    const QString output = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
    for (const QString &line : output.split(u'\n'))
        if (line.contains(QStringLiteral("GOMP_SPINCOUNT")))
            return line.section(u'\'', 1, 1);
    return QStringLiteral("not shown");
}

} // namespace

// Every program of the project starts with OpenMP's passive waits, set before OpenMP reads its
// settings; a policy the user chose is kept.
TEST(PassiveThreadWaits, OpenMPStartsWithPassiveWaitsUnlessTheUserChoseAPolicy)
{
    const struct {
        const char *given;
        const char *started;
    } cases[] = {{"", "0"}, {"active", "30000000000"}, {"passive", "0"}};
    for (const auto &c : cases)
        EXPECT_EQ(startedSpinCount(QString::fromLatin1(c.given)).toStdString(), std::string(c.started)) << c.given;
}
