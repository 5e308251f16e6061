// The contact graph over a generated archive (5,000 meetings over two years, 800 people in teams)
// against networkx on the same graph in the same run: the projection of meetings onto ties,
// Louvain communities and weighted betweenness, each timed on one core; the whole analysis with
// its insights; and two agreement checks, the modularity of both partitions and the betweenness
// with unit weights (ours counts each pair from both ends, so it is twice networkx's).
//
// The peer runs bench/contactgraph/contact_graph_peer.py with Debian's python3-networkx. With
// SAYLOOM_CONTACT_GRAPH_REFERENCE=1 the script also re-implements the communities and the
// betweenness step by step in plain Python and checks that they give our labels and scores.

#include "contactgraph/SocialGraphAnalysis.h"
#include "common/GeneratedTeams.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::SocialGraphAnalysis;

namespace {

constexpr int meetingCount = 5000;
constexpr int peopleCount = 800;
constexpr double day = 86400;
constexpr double now = 1'800'000'000;

struct Archive {
    QList<MeetingRecord> meetings;
    QList<Person> people;
};

// Teams of 8 to 20 people; a meeting takes 2 to 12 known members, most from one team and some
// from anywhere, and often people who are not in the list.
Archive generateArchive()
{
    std::mt19937 random(20261217);
    Archive archive;
    const QList<QList<int>> teams = bench::generatedTeams(random, peopleCount);
    const QStringList companies = {u"Альфа"_s, u"Бета"_s, u"Гамма"_s, u"Дельта"_s, QString()};
    for (int person = 0; person < peopleCount; ++person) {
        archive.people.append({QUuid::createUuidV5(QUuid(), u"person %1"_s.arg(person)),
                               u"Имя%1 Фамилия%1"_s.arg(person), companies[person % companies.size()], QString()});
    }
    std::uniform_int_distribution<int> anyPerson(0, peopleCount - 1);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int m = 0; m < meetingCount; ++m) {
        const QList<int> &team = teams[std::uniform_int_distribution<int>(0, int(teams.size()) - 1)(random)];
        const int known = std::uniform_int_distribution<int>(2, std::min(12, int(team.size())))(random);
        QList<int> members;
        while (members.size() < known) {
            int person = unit(random) < 0.88 ? team[std::uniform_int_distribution<int>(0, int(team.size()) - 1)(random)]
                                             : anyPerson(random);
            if (!members.contains(person))
                members.append(person);
        }
        const int unlisted = unit(random) < 0.4 ? std::uniform_int_distribution<int>(1, 4)(random) : 0;
        MeetingRecord meeting;
        meeting.id = QUuid::createUuidV5(QUuid(), QString::number(m));
        meeting.date = Date(now - unit(random) * 730 * day);
        meeting.title = u"Встреча %1"_s.arg(m);
        for (int person : members)
            meeting.contactIDs.append(archive.people[person].id);
        meeting.otherParticipantCount = known + unlisted;
        meeting.participantCount = known + unlisted + 1;
        const int teamIndex = int(&team - teams.data());
        meeting.projectNames = {u"Проект %1"_s.arg(teamIndex)};
        meeting.parentProjectNames = {u"Направление %1"_s.arg(teamIndex % 5)};
        meeting.rootProjectNames = {u"Направление %1"_s.arg(teamIndex % 5)};
        meeting.duration = 60 * std::uniform_int_distribution<int>(15, 90)(random);
        archive.meetings.append(meeting);
    }
    return archive;
}

Archive *archive = nullptr;

std::vector<Link> linksOf(const Result &result)
{
    std::vector<Link> links;
    for (const Edge &edge : result.edges)
        links.push_back({edge.a, edge.b, edge.weight});
    return links;
}

void analysisStep(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(analyze(archive->meetings, archive->people, Filter(), Date(now)));
}

void communitiesStep(benchmark::State &state)
{
    const std::vector<Link> links = linksOf(analyze(archive->meetings, archive->people, Filter(), Date(now)));
    for (auto _ : state)
        benchmark::DoNotOptimize(communities(peopleCount, links));
}

void betweennessStep(benchmark::State &state)
{
    const Result result = analyze(archive->meetings, archive->people, Filter(), Date(now));
    const Selection selection = state.range(0) ? Selection::heap : Selection::linearScan;
    for (auto _ : state)
        benchmark::DoNotOptimize(betweenness(peopleCount, result.edges, CancellationToken(), selection));
}

void wholeAnalysis(benchmark::State &state)
{
    const QTimeZone zone(QByteArrayLiteral("Europe/Moscow"));
    for (auto _ : state) {
        const Result result = analyze(archive->meetings, archive->people, Filter(), Date(now));
        benchmark::DoNotOptimize(insights(archive->meetings, archive->people, result, Date(now), zone));
    }
}

// The best of `rounds` runs, in seconds.
double bestSeconds(int rounds, const std::function<void()> &work)
{
    double best = INFINITY;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

QString number(double value)
{
    return QString::number(value, 'g', 17);
}

void printFigure(const char *figure, const char *input, double ours, std::optional<double> peer, const char *unit,
                 std::optional<double> ratio, const char *target, std::optional<bool> holds)
{
    auto optional = [](std::optional<double> value) { return value ? QString::number(*value, 'g', 6) : u"null"_s; };
    std::printf("BENCH_FIGURE {\"benchmark\":\"contactgraph\",\"figure\":\"%s\",\"input\":\"%s\",\"threads\":1,"
                "\"ours\":%s,\"peer\":%s,\"unit\":\"%s\",\"ratio\":%s,\"target\":\"%s\",\"holds\":%s}\n",
                figure, input, qPrintable(QString::number(ours, 'g', 6)), qPrintable(optional(peer)), unit,
                qPrintable(optional(ratio)), target, holds ? (*holds ? "true" : "false") : "null");
}

// Writes the archive and our results for the peer, runs it and reports the figures.
int compareWithPeer(const QString &sourceRoot)
{
    QTemporaryDir folder(QDir::tempPath() + u"/sayloom-contactgraph-bench-XXXXXX"_s);
    const Result result = analyze(archive->meetings, archive->people, Filter(), Date(now));
    const std::vector<Link> links = linksOf(result);
    const std::vector<int> labels = communities(peopleCount, links);
    const std::vector<double> raw = betweenness(peopleCount, result.edges);
    std::vector<Edge> unitEdges = result.edges;
    for (Edge &edge : unitEdges)
        edge.weight = 1;
    const std::vector<double> unitRaw = betweenness(peopleCount, unitEdges);

    const double oursAnalysis = bestSeconds(5, [&] { benchmark::DoNotOptimize(analyze(archive->meetings, archive->people, Filter(), Date(now))); });
    const double oursCommunities = bestSeconds(5, [&] { benchmark::DoNotOptimize(communities(peopleCount, links)); });
    const double oursBetweenness = bestSeconds(3, [&] { benchmark::DoNotOptimize(betweenness(peopleCount, result.edges)); });
    const QTimeZone zone(QByteArrayLiteral("Europe/Moscow"));
    const double oursWhole = bestSeconds(3, [&] {
        const Result whole = analyze(archive->meetings, archive->people, Filter(), Date(now));
        benchmark::DoNotOptimize(insights(archive->meetings, archive->people, whole, Date(now), zone));
    });

    {
        QFile file(folder.filePath(u"archive.txt"_s));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QTextStream out(&file);
        QHash<QUuid, int> index;
        for (int i = 0; i < int(archive->people.size()); ++i)
            index.insert(archive->people[i].id, i);
        out << "people " << peopleCount << "\n";
        for (const MeetingRecord &meeting : archive->meetings) {
            out << "meeting " << meeting.otherParticipantCount;
            for (const QUuid &id : meeting.contactIDs)
                out << ' ' << index.value(id);
            out << "\n";
        }
        for (const Edge &edge : result.edges)
            out << "edge " << edge.a << ' ' << edge.b << ' ' << number(edge.weight) << "\n";
        for (int i = 0; i < peopleCount; ++i)
            out << "ours " << i << ' ' << labels[i] << ' ' << number(raw[i]) << ' ' << number(unitRaw[i]) << "\n";
    }
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(u"/usr/bin/python3"_s, {sourceRoot + u"/bench/contactgraph/contact_graph_peer.py"_s, folder.filePath(u"archive.txt"_s)});
    if (!peer.waitForFinished(-1) || peer.exitStatus() != QProcess::NormalExit || peer.exitCode() != 0) {
        std::fprintf(stderr, "the networkx peer failed\n");
        return 1;
    }
    const QJsonObject figures = QJsonDocument::fromJson(peer.readAllStandardOutput().trimmed().split('\n').last()).object();
    const double peerProjection = figures.value(u"projection"_s).toDouble();
    const double peerLouvain = figures.value(u"louvain"_s).toDouble();
    const double peerBetweenness = figures.value(u"betweenness"_s).toDouble();
    const QByteArray input = QByteArray::number(meetingCount) + " meetings, " + QByteArray::number(peopleCount) + " people, "
                             + QByteArray::number(qulonglong(result.edges.size())) + " ties";

    printFigure("projection (ours: the whole analysis)", input, oursAnalysis * 1000, peerProjection * 1000, "ms",
                peerProjection / oursAnalysis, ">= 10x faster", peerProjection / oursAnalysis >= 10);
    printFigure("louvain communities", input, oursCommunities * 1000, peerLouvain * 1000, "ms", peerLouvain / oursCommunities,
                ">= 10x faster", peerLouvain / oursCommunities >= 10);
    printFigure("weighted betweenness", input, oursBetweenness * 1000, peerBetweenness * 1000, "ms",
                peerBetweenness / oursBetweenness, ">= 10x faster", peerBetweenness / oursBetweenness >= 10);
    printFigure("analysis with insights", input, oursWhole * 1000, std::nullopt, "ms", std::nullopt, "< 1000 ms", oursWhole < 1);
    const double ourModularity = figures.value(u"modularityOurs"_s).toDouble();
    const double peerModularity = figures.value(u"modularityPeer"_s).toDouble();
    printFigure("modularity", input, ourModularity, peerModularity, "Q", std::nullopt, "within 0.01 of networkx",
                ourModularity >= peerModularity - 0.01);
    const double unitError = figures.value(u"unitBetweennessRelativeError"_s).toDouble();
    printFigure("unit-weight betweenness vs 2x networkx, largest relative error", input, unitError, std::nullopt, "relative",
                std::nullopt, "<= 1e-9", unitError <= 1e-9);
    if (figures.contains(u"referenceCommunitiesEqual"_s)) {
        printFigure("reference communities equal", input, figures.value(u"referenceCommunitiesEqual"_s).toBool() ? 1 : 0,
                    std::nullopt, "bool", std::nullopt, "1", figures.value(u"referenceCommunitiesEqual"_s).toBool());
    }
    if (figures.contains(u"referenceBetweennessEqual"_s)) {
        printFigure("reference betweenness bit-identical", input, figures.value(u"referenceBetweennessEqual"_s).toBool() ? 1 : 0,
                    std::nullopt, "bool", std::nullopt, "1", figures.value(u"referenceBetweennessEqual"_s).toBool());
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Archive generated = generateArchive();
    archive = &generated;
    benchmark::RegisterBenchmark("Analysis", analysisStep)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Communities", communitiesStep)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Betweenness/heap", betweennessStep)->Arg(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Betweenness/linearScan", betweennessStep)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("AnalysisWithInsights", wholeAnalysis)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const int status = compareWithPeer(QString::fromStdString(std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string()));
    archive = nullptr;
    return status;
}
