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
        EXPECT_FALSE(row[0].contains(QStringLiteral("failed")) || row[0].contains(QStringLiteral("no figures")))
            << row[0].toStdString();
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
using Json = nlohmann::ordered_json;

Figure storeFigure(double ours, std::optional<double> peer)
{
    Figure figure("store", "insert", "100 lines", 1, "ms");
    figure.ours = ours;
    figure.peer = peer;
    return figure;
}

Json parsedLine(const std::string &line)
{
    const std::string prefix = "BENCH_FIGURE ";
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << "one line: " << line;
    return Json::parse(line.substr(prefix.size()));
}

TEST(BenchFigure, LineHasTheKeysInOrder)
{
    const Json line = parsedLine(figureLine(storeFigure(150, 100).ratioAtMost(1.5, "<= 1.5x")));
    std::vector<std::string> keys;
    for (const auto &item : line.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"benchmark", "figure", "input", "threads", "ours", "peer", "unit", "ratio",
                                              "target", "holds"}));
    EXPECT_EQ(line.dump(), R"({"benchmark":"store","figure":"insert","input":"100 lines","threads":1,"ours":150.0,)"
                           R"("peer":100.0,"unit":"ms","ratio":1.5,"target":"<= 1.5x","holds":true})");
}

TEST(BenchFigure, RatiosAndTargets)
{
    struct Case {
        const char *name;
        Figure figure;
        std::optional<double> ratio;
        std::optional<bool> holds;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"at the limit", storeFigure(150, 100).ratioAtMost(1.5, ""), 1.5, true},
        {"above the limit", storeFigure(151, 100).ratioAtMost(1.5, ""), 1.51, false},
        {"no peer", storeFigure(151, std::nullopt).ratioAtMost(1.5, ""), std::nullopt, std::nullopt},
        {"peer of zero", storeFigure(151, 0).ratioAtMost(1.5, ""), std::nullopt, std::nullopt},
        {"peer not measured", storeFigure(151, nan).ratioAtMost(1.5, ""), std::nullopt, std::nullopt},
        {"ours not measured", storeFigure(nan, 100).ratioAtMost(1.5, ""), std::nullopt, std::nullopt},
        {"at least, below", storeFigure(85, 100).ratioAtLeast(0.9, ""), 0.85, false},
        {"at least, above", storeFigure(95, 100).ratioAtLeast(0.9, ""), 0.95, true},
        {"own target without peer", storeFigure(3.5, std::nullopt).oursAtMost(4, ""), std::nullopt, true},
        {"own target missed, ratio kept", storeFigure(5, 10).oursAtMost(4, ""), 0.5, false},
        {"own target, ours not measured", storeFigure(nan, 10).oursAtMost(4, ""), std::nullopt, std::nullopt},
        {"no target", storeFigure(5, 10).noTarget(), 0.5, std::nullopt},
    };
    for (const Case &c : cases) {
        const std::string text = figureLine(c.figure);
        const Json line = parsedLine(text);
        if (c.ratio) {
            EXPECT_DOUBLE_EQ(line["ratio"].get<double>(), *c.ratio) << c.name << ": " << text;
        } else {
            EXPECT_TRUE(line["ratio"].is_null()) << c.name << ": " << text;
        }
        if (c.holds) {
            EXPECT_EQ(line["holds"], Json(*c.holds)) << c.name << ": " << text;
        } else {
            EXPECT_TRUE(line["holds"].is_null()) << c.name << ": " << text;
        }
        if (std::isnan(c.figure.ours)) {
            EXPECT_TRUE(line["ours"].is_null()) << c.name << ": " << text;
        }
    }
}

TEST(BenchFigure, TextsAreJsonStrings)
{
    const std::string figureText = "a \"quoted\" back\\slash\nnew line";
    Figure figure("speech", figureText, "файл, 11 s", 4, "%");
    figure.ours = 2.5;
    const Json line = parsedLine(figureLine(figure.noTarget()));
    EXPECT_EQ(line["figure"], figureText);
    EXPECT_EQ(line["input"], "файл, 11 s");
    EXPECT_EQ(line["threads"], 4);
    EXPECT_EQ(line["ours"], 2.5);
    EXPECT_TRUE(line["peer"].is_null());
    EXPECT_EQ(line["target"], "");
}

} // namespace
