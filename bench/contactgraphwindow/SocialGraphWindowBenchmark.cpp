// The contact-graph window on a generated stored archive (5,000 meetings over two years, 800 named
// people in teams, a small project tree): the snapshot read from the store on the main thread, the
// page's document with its encoding (the worker's share), and the time from opening the view to the
// page's first drawing. No peer: the figures stand against their own targets.

#include "ArchiveFixture.h"
#include "common/BenchFigure.h"
#include "common/GeneratedTeams.h"

#include "contactgraph/SocialGraphSnapshot.h"
#include "contactgraph/SocialGraphView.h"
#include "records/Meeting.h"
#include "records/Project.h"
#include "records/Speaker.h"
#include "store/ModelContext.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimeZone>

#include <memory>
#include <random>

using namespace Qt::StringLiterals;
using namespace sayloom;

namespace {

constexpr double day = 86'400;
constexpr double now = 1'800'000'000;

struct Archive {
    sayloom::testing::ArchiveFixture fixture;
    QList<Meeting> meetings;
    QList<Speaker> people;
};

std::unique_ptr<Archive> generateArchive(int meetingCount, int peopleCount)
{
    auto archive = std::make_unique<Archive>();
    ModelContext &context = archive->fixture.context();
    std::mt19937 random(20261217);
    Speaker owner(QUuid::createUuid(), u"Я"_s);
    owner.setIsLocalUser(true);
    context.insert(owner);
    for (int person = 0; person < peopleCount; ++person) {
        Speaker speaker = archive->fixture.speaker(u"Имя%1 Фамилия%1"_s.arg(person));
        speaker.setCompany(person % 5 ? u"Компания %1"_s.arg(person % 7) : QString());
        archive->people.append(speaker);
    }
    QList<Project> projects;
    for (int p = 0; p < 12; ++p)
        projects.append(archive->fixture.project(u"Проект %1"_s.arg(p), p >= 4 ? std::optional(projects[p % 4]) : std::nullopt));
    const QList<QList<int>> teams = bench::generatedTeams(random, peopleCount);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int m = 0; m < meetingCount; ++m) {
        const QList<int> &team = teams[std::uniform_int_distribution<int>(0, int(teams.size()) - 1)(random)];
        const int known = std::uniform_int_distribution<int>(1, std::min(10, int(team.size())))(random);
        QList<Speaker> participants{owner};
        QSet<int> chosen;
        while (chosen.size() < known) {
            const int person = unit(random) < 0.88 ? team[std::uniform_int_distribution<int>(0, int(team.size()) - 1)(random)]
                                                   : std::uniform_int_distribution<int>(0, peopleCount - 1)(random);
            if (!chosen.contains(person)) {
                chosen.insert(person);
                participants.append(archive->people[person]);
            }
        }
        Meeting meeting = archive->fixture.meeting(u"Встреча %1"_s.arg(m), now - unit(random) * 730 * day);
        meeting.setDuration(600 + unit(random) * 5400);
        meeting.setParticipantSpeakers(participants);
        if (unit(random) < 0.6)
            meeting.setProjects({projects[std::uniform_int_distribution<int>(0, int(projects.size()) - 1)(random)]});
        archive->meetings.append(meeting);
    }
    context.save();
    return archive;
}

Archive *shared = nullptr;

void snapshotBuild(benchmark::State &state)
{
    for (auto _ : state) {
        SocialGraphSnapshot snapshot = SocialGraphSnapshot::build(shared->meetings, shared->people, shared->fixture.context());
        benchmark::DoNotOptimize(snapshot.records.size());
    }
}

void payloadAndEncoding(benchmark::State &state)
{
    const SocialGraphSnapshot snapshot = SocialGraphSnapshot::build(shared->meetings, shared->people, shared->fixture.context());
    for (auto _ : state) {
        const auto payload = snapshot.payload(SocialGraphAnalysis::Filter::defaultFilter, Date(now), QTimeZone("Europe/Moscow"));
        const auto text = SocialGraphSnapshot::encode(*payload);
        benchmark::DoNotOptimize(text->size());
    }
}

// From building the view to the page's first drawing with data ("rendered"), on the live event loop.
void openToRendered(benchmark::State &state)
{
    const SocialGraphSnapshot snapshot = SocialGraphSnapshot::build(shared->meetings, shared->people, shared->fixture.context());
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        bool rendered = false;
        SocialGraphView view(snapshot, [](const QUuid &) {});
        QObject::connect(view.bridge(), &SocialGraphBridge::messageReceived, &view,
                         [&](const QJsonValue &body) { rendered = rendered || body[u"type"_s] == u"rendered"_s; });
        view.resize(1280, 860);
        view.show();
        QDeadlineTimer deadline(120'000);
        while (!rendered && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!rendered) {
            state.SkipWithError("the page never drew");
            return;
        }
        state.SetIterationTime(double(elapsed.nsecsElapsed()) / 1e9);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    qputenv("SAYLOOM_ISOLATED_RUN", "1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    const int meetings = bench::environmentNumber("SAYLOOM_BENCH_MEETINGS", 5000);
    const int people = bench::environmentNumber("SAYLOOM_BENCH_PEOPLE", 800);
    const int rounds = bench::environmentNumber("SAYLOOM_BENCH_ROUNDS", 10);
    std::unique_ptr<Archive> archive = generateArchive(meetings, people);
    shared = archive.get();
    benchmark::RegisterBenchmark("snapshotBuild", snapshotBuild)->Unit(benchmark::kMillisecond)->Iterations(rounds);
    benchmark::RegisterBenchmark("payloadAndEncoding", payloadAndEncoding)->Unit(benchmark::kMillisecond)->Iterations(std::max(1, rounds / 2));
    benchmark::RegisterBenchmark("openToRendered", openToRendered)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(std::max(1, rounds / 5));

    bench::RunCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    const std::string input = std::to_string(meetings) + " meetings, " + std::to_string(people) + " people";
    bench::Figure build("contactgraphwindow", "snapshot build on the main thread", input, 1, "ms");
    build.ours = collector.milliseconds("snapshotBuild").value_or(NAN);
    bench::printFigure(build.oursAtMost(150, "<= 150 ms"));
    bench::Figure payload("contactgraphwindow", "page document and its encoding (worker)", input, 1, "ms");
    payload.ours = collector.milliseconds("payloadAndEncoding").value_or(NAN);
    bench::printFigure(payload.noTarget());
    bench::Figure open("contactgraphwindow", "view open to first drawing", input, 1, "ms");
    open.ours = collector.milliseconds("openToRendered").value_or(NAN);
    bench::printFigure(open.noTarget());
    benchmark::Shutdown();
    return 0;
}
