// scripts/bench on the store benchmark, in this build, and the figure lines every benchmark program
// prints for it.
#include "../../../bench/common/BenchFigure.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>

namespace {

QString buildType()
{
    QFile cache(QStringLiteral(SAYLOOM_BINARY_DIR "/CMakeCache.txt"));
    if (!cache.open(QIODevice::ReadOnly))
        return QString();
    const QRegularExpression line(QStringLiteral("^CMAKE_BUILD_TYPE:[A-Z]*=(.*)$"), QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(cache.readAll())).captured(1).trimmed();
}

struct Outcome {
    int exitCode = -1;
    QString output;
    QString errors;
};

Outcome runBench(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SAYLOOM_BUILD_DIR"), QStringLiteral(SAYLOOM_BINARY_DIR));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(SAYLOOM_SOURCE_DIR "/scripts/bench"), arguments);
    // The test's own time limit bounds the run; a benchmark has no fixed duration to wait for.
    process.waitForFinished(-1);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// The cells of the table rows that start with `prefix`.
QList<QStringList> tableRows(const QString &report, const QString &prefix)
{
    QList<QStringList> rows;
    for (const QString &line : report.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QStringLiteral("| ") + prefix))
            continue;
        QStringList cells = line.mid(1, line.size() - 2).split(QStringLiteral(" | "));
        for (QString &cell : cells)
            cell = cell.trimmed();
        rows.append(cells);
    }
    return rows;
}

TEST(BenchCommand, QuickStoreRunReportsFiniteRatios)
{
    if (buildType() != QStringLiteral("Release"))
        GTEST_SKIP() << "the benchmarks measure the Release build; this build is " << buildType().toStdString();
    QTemporaryDir folder;
    const QString reportPath = folder.filePath(QStringLiteral("bench-report.md"));
    const Outcome outcome = runBench({QStringLiteral("--quick"), QStringLiteral("--only"), QStringLiteral("store"),
                                      QStringLiteral("--jobs"), QStringLiteral("2"), QStringLiteral("--report"), reportPath});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();

    QFile file(reportPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString report = QString::fromUtf8(file.readAll());
    EXPECT_EQ(outcome.output, report) << "the report is printed as written";
    EXPECT_TRUE(report.contains(QStringLiteral("| benchmark | input size | threads | ours | peer | ratio | target | holds |")));
    EXPECT_TRUE(report.contains(QRegularExpression(QStringLiteral("Machine: \\d+ cores"))));
    EXPECT_TRUE(report.contains(QRegularExpression(QStringLiteral("load average .* before, .* after"))));

    const QList<QStringList> rows = tableRows(report, QStringLiteral("store: "));
    ASSERT_EQ(rows.size(), 3) << report.toStdString();
    for (const QStringList &row : rows) {
        ASSERT_EQ(row.size(), 8) << row.join(u'|').toStdString();
        EXPECT_FALSE(row[0].contains(QStringLiteral("did not finish"))) << row[0].toStdString();
        EXPECT_TRUE(row[3].endsWith(QStringLiteral(" ms"))) << row[3].toStdString();
        EXPECT_TRUE(row[4].endsWith(QStringLiteral(" ms"))) << row[4].toStdString();
        ASSERT_TRUE(row[5].endsWith(u'x')) << row[5].toStdString();
        bool isNumber = false;
        const double ratio = row[5].chopped(1).toDouble(&isNumber);
        EXPECT_TRUE(isNumber && std::isfinite(ratio) && ratio > 0) << row[5].toStdString();
        EXPECT_FALSE(row[6].isEmpty());
        EXPECT_TRUE(row[7] == QStringLiteral("yes") || row[7] == QStringLiteral("no")) << row[7].toStdString();
    }
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("bench-logs/store.log"))));
    EXPECT_FALSE(report.contains(QStringLiteral("speech:")));
}

TEST(BenchCommand, RefusesWhatItCannotRun)
{
    struct Case {
        QStringList arguments;
        QString message;
    };
    const Case cases[] = {
        {{QStringLiteral("--only"), QStringLiteral("nosuch")}, QStringLiteral("no benchmark named 'nosuch'")},
        {{QStringLiteral("--only"), QStringLiteral("store,../store")}, QStringLiteral("no benchmark named '../store'")},
        {{QStringLiteral("--threads"), QStringLiteral("0")}, QStringLiteral("--threads takes a whole number")},
        {{QStringLiteral("--threads"), QStringLiteral("4; true")}, QStringLiteral("--threads takes a whole number")},
        {{QStringLiteral("--jobs"), QStringLiteral("-3")}, QStringLiteral("--jobs takes a whole number")},
        {{QStringLiteral("--fast")}, QStringLiteral("unknown argument '--fast'")},
    };
    for (const Case &c : cases) {
        const Outcome outcome = runBench(c.arguments);
        EXPECT_EQ(outcome.exitCode, 2) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(outcome.errors.contains(c.message)) << outcome.errors.toStdString();
        EXPECT_TRUE(outcome.output.isEmpty()) << "nothing is run: " << outcome.output.toStdString();
    }
}

using sayloom::bench::Figure;
using sayloom::bench::figureLine;

Figure storeFigure(double ours, std::optional<double> peer)
{
    Figure figure("store", "insert", "100 lines", 1, "ms");
    figure.ours = ours;
    figure.peer = peer;
    return figure;
}

TEST(BenchFigure, LineHasTheKeysInOrder)
{
    EXPECT_EQ(figureLine(storeFigure(150, 100).ratioAtMost(1.5, "<= 1.5x")),
              R"(BENCH_FIGURE {"benchmark":"store","figure":"insert","input":"100 lines","threads":1,"ours":150,)"
              R"("peer":100,"unit":"ms","ratio":1.5,"target":"<= 1.5x","holds":true})");
}

TEST(BenchFigure, RatiosAndTargets)
{
    struct Case {
        const char *name;
        Figure figure;
        const char *ratio;
        const char *holds;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"above the limit", storeFigure(151, 100).ratioAtMost(1.5, ""), "1.51", "false"},
        {"no peer", storeFigure(151, std::nullopt).ratioAtMost(1.5, ""), "null", "null"},
        {"peer of zero", storeFigure(151, 0).ratioAtMost(1.5, ""), "null", "null"},
        {"peer not measured", storeFigure(151, nan).ratioAtMost(1.5, ""), "null", "null"},
        {"ours not measured", storeFigure(nan, 100).ratioAtMost(1.5, ""), "null", "null"},
        {"at least, below", storeFigure(85, 100).ratioAtLeast(0.9, ""), "0.85", "false"},
        {"at least, above", storeFigure(95, 100).ratioAtLeast(0.9, ""), "0.95", "true"},
        {"own target without peer", storeFigure(3.5, std::nullopt).oursAtMost(4, ""), "null", "true"},
        {"own target missed, ratio kept", storeFigure(5, 10).oursAtMost(4, ""), "0.5", "false"},
        {"own target, ours not measured", storeFigure(nan, 10).oursAtMost(4, ""), "null", "null"},
        {"no target", storeFigure(5, 10).noTarget(), "0.5", "null"},
    };
    for (const Case &c : cases) {
        const std::string line = figureLine(c.figure);
        EXPECT_NE(line.find(std::string("\"ratio\":") + c.ratio + ","), std::string::npos) << c.name << ": " << line;
        EXPECT_NE(line.find(std::string("\"holds\":") + c.holds + "}"), std::string::npos) << c.name << ": " << line;
    }
}

TEST(BenchFigure, TextsAreJsonStrings)
{
    Figure figure("speech", "a \"quoted\" back\\slash\nnew line", "файл, 11 s", 4, "%");
    figure.ours = 2.5;
    const std::string line = figureLine(figure.noTarget());
    EXPECT_NE(line.find(R"("figure":"a \"quoted\" back\\slash\u000anew line")"), std::string::npos) << line;
    EXPECT_NE(line.find(R"("input":"файл, 11 s","threads":4,"ours":2.5,"peer":null,"unit":"%")"), std::string::npos)
        << line;
}

} // namespace
