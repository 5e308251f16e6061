// The pipeline's order of work, seen from its host: a host at the `MeetingPipelineHost` seam writes
// down every call, holds the runs and passes the test names until it releases them, and describes
// every state it is told. The pipeline's own work is that order; the runs' stages are not part of it.

#include "TestSupport.h"

#include "appstate/MeetingPipeline.h"

#include <QCoroSignal>
#include <QHash>
#include <QObject>
#include <QSet>

#include <gtest/gtest.h>

#include <memory>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

const QStringList meetingNames{u"A"_s, u"B"_s, u"C"_s, u"Z"_s};

QUuid meetingID(const QString &name)
{
    return fixedUuid(int(meetingNames.indexOf(name)) + 1);
}

QString nameOf(const QUuid &id)
{
    for (const QString &name : meetingNames) {
        if (meetingID(name) == id)
            return name;
    }
    return u"?"_s;
}

QString laneName(PipelineLane lane)
{
    return lane == PipelineLane::postCall ? u"pc"_s : u"rp"_s;
}

// "q[A B] t[pc:A] p[pc: rp:B] d": the queue, the transcribing lanes, the post-processing lists
// (an emptied list shows as "pc:") and whether the loop drains; empty parts are left out.
QString describe(const MeetingPipeline::State &state)
{
    QStringList parts;
    QStringList queued;
    for (const auto &entry : state.queue)
        queued.append(nameOf(entry.id));
    if (!queued.isEmpty())
        parts.append(u"q["_s + queued.join(u' ') + u']');
    QStringList transcribing;
    for (auto it = state.transcribing.cbegin(); it != state.transcribing.cend(); ++it)
        transcribing.append(laneName(it.key()) + u':' + nameOf(it.value()));
    if (!transcribing.isEmpty())
        parts.append(u"t["_s + transcribing.join(u' ') + u']');
    QStringList after;
    for (auto it = state.postProcessing.cbegin(); it != state.postProcessing.cend(); ++it) {
        QStringList names;
        for (const QUuid &id : it.value())
            names.append(nameOf(id));
        after.append(laneName(it.key()) + u':' + names.join(u','));
    }
    if (!after.isEmpty())
        parts.append(u"p["_s + after.join(u' ') + u']');
    if (state.isDraining)
        parts.append(u"d"_s);
    return parts.join(u' ');
}

// What the host was asked, and the calls it holds. It outlives the host, so that a run that
// resumes after the host is gone still has somewhere to write.
class HostJournal : public QObject {
    Q_OBJECT
public:
    QStringList calls;
    QStringList states;
    QSet<QString> held;

    void release(const QString &call)
    {
        held.remove(call);
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();
};

// Writes the call down and returns once the test no longer holds it.
QCoro::Task<> enter(HostJournal *journal, QString call)
{
    journal->calls.append(call);
    while (journal->held.contains(call))
        co_await qCoro(journal, &HostJournal::changed);
}

// A run writes down its start, and its end with whether it was cancelled by then.
QCoro::Task<> run(HostJournal *journal, QString name, PipelineLane lane, CancellationToken cancellation)
{
    const QString call = u"run "_s + name + u' ' + laneName(lane);
    co_await enter(journal, call);
    journal->calls.append(u"end "_s + name + (cancellation.isCancelled() ? u" cancelled"_s : QString()));
}

class RecordingHost : public QObject, public MeetingPipelineHost {
public:
    explicit RecordingHost(HostJournal &journal) : m_journal(&journal) {}

    QCoro::Task<> runJobTask(MeetingPipelineJob job, PipelineLane lane, CancellationToken cancellation) override
    {
        return run(m_journal, nameOf(job.meeting.id()), lane, std::move(cancellation));
    }
    QCoro::Task<> autoLinkCalendar(Meeting meeting, CancellationToken) override
    {
        return enter(m_journal, u"calendar "_s + nameOf(meeting.id()));
    }
    QCoro::Task<> runAutoImprove(Meeting meeting, CancellationToken) override
    {
        return enter(m_journal, u"improve "_s + nameOf(meeting.id()));
    }
    QCoro::Task<> runNameCueShadow(Meeting meeting, bool afterReprocess, CancellationToken) override
    {
        return enter(m_journal, u"shadow "_s + nameOf(meeting.id()) + (afterReprocess ? u" again"_s : QString()));
    }
    QCoro::Task<> drainPendingImprove() override { return enter(m_journal, u"pending"_s); }
    void publishPipelineState(const State &state) override { m_journal->states.append(describe(state)); }
    void clearPipelineProgress(PipelineLane lane) override { m_journal->calls.append(u"clear "_s + laneName(lane)); }

private:
    HostJournal *m_journal;
};

MeetingPipelineJob job(const QString &name)
{
    return {Meeting(meetingID(name), name, Date(0)), u"/tracks/"_s + name + u"/mic.m4a"_s, std::nullopt};
}

bool idle(const MeetingPipeline::State &state)
{
    if (state.isDraining || !state.transcribing.isEmpty())
        return false;
    for (const QList<QUuid> &lane : state.postProcessing) {
        if (!lane.isEmpty())
            return false;
    }
    return true;
}

struct Step {
    enum Kind { enqueue, kick, remove, reprocess, cancelReprocess, hold, release, waitForCall, waitForState, waitIdle, dropHost };
    Kind kind;
    QString argument;
    QString answer;   // what the call answers: "true"/"false", or "dropped=n cancelled=X"
};

struct Case {
    const char *name;
    QList<Step> steps;
    QStringList calls;
    QString finalState;
    std::optional<QStringList> notifications;
};

QStringList passes(const QString &name, bool again = false)
{
    return {u"calendar "_s + name, u"improve "_s + name, u"shadow "_s + name + (again ? u" again"_s : QString()), u"pending"_s};
}

QStringList postCallJob(const QString &name, bool cancelled = false)
{
    return QStringList{u"run "_s + name + u" pc"_s, u"end "_s + name + (cancelled ? u" cancelled"_s : QString()), u"clear pc"_s}
           + passes(name);
}

QStringList reprocessJob(const QString &name, bool cancelled = false)
{
    return QStringList{u"run "_s + name + u" rp"_s, u"end "_s + name + (cancelled ? u" cancelled"_s : QString()), u"clear rp"_s}
           + passes(name, true);
}

} // namespace

TEST(MeetingPipeline, CallSequences)
{
    using S = Step;
    const Case cases[] = {
        {"jobs run one after the other, each with its passes; a second kick starts no second loop",
         {{S::enqueue, u"A"_s, {}}, {S::enqueue, u"B"_s, {}}, {S::kick, {}, u"true"_s}, {S::kick, {}, u"false"_s}, {S::waitIdle, {}, {}}},
         postCallJob(u"A"_s) + postCallJob(u"B"_s),
         u"p[pc:]"_s,
         QStringList{u"q[A]"_s, u"q[A B]"_s, u"q[A B] d"_s, u"q[B] t[pc:A] d"_s, u"q[B] p[pc:A] d"_s, u"q[B] p[pc:] d"_s,
                     u"t[pc:B] p[pc:] d"_s, u"p[pc:B] d"_s, u"p[pc:] d"_s, u"p[pc:] d"_s, u"p[pc:]"_s}},
        {"the same meeting enqueued twice runs twice",
         {{S::enqueue, u"A"_s, {}}, {S::enqueue, u"A"_s, {}}, {S::kick, {}, u"true"_s}, {S::waitIdle, {}, {}}},
         postCallJob(u"A"_s) + postCallJob(u"A"_s),
         u"p[pc:]"_s,
         std::nullopt},
        {"a job enqueued while the loop runs is taken by that loop",
         {{S::hold, u"run A pc"_s, {}}, {S::enqueue, u"A"_s, {}}, {S::kick, {}, u"true"_s}, {S::waitForCall, u"run A pc"_s, {}},
          {S::enqueue, u"B"_s, {}}, {S::kick, {}, u"false"_s}, {S::release, u"run A pc"_s, {}}, {S::waitIdle, {}, {}}},
         postCallJob(u"A"_s) + postCallJob(u"B"_s),
         u"p[pc:]"_s,
         std::nullopt},
        {"removing a queued job keeps the others in order",
         {{S::hold, u"run A pc"_s, {}}, {S::enqueue, u"A"_s, {}}, {S::enqueue, u"B"_s, {}}, {S::enqueue, u"C"_s, {}},
          {S::kick, {}, u"true"_s}, {S::waitForCall, u"run A pc"_s, {}}, {S::remove, u"B"_s, u"dropped=1 cancelled=-"_s},
          {S::release, u"run A pc"_s, {}}, {S::waitIdle, {}, {}}},
         postCallJob(u"A"_s) + postCallJob(u"C"_s),
         u"p[pc:]"_s,
         std::nullopt},
        {"removing the running job cancels its run; its passes and the next job still run",
         {{S::hold, u"run A pc"_s, {}}, {S::enqueue, u"A"_s, {}}, {S::enqueue, u"B"_s, {}}, {S::kick, {}, u"true"_s},
          {S::waitForCall, u"run A pc"_s, {}}, {S::remove, u"A"_s, u"dropped=0 cancelled=A"_s}, {S::release, u"run A pc"_s, {}},
          {S::waitIdle, {}, {}}},
         postCallJob(u"A"_s, true) + postCallJob(u"B"_s),
         u"p[pc:]"_s,
         std::nullopt},
        {"removing meetings the pipeline does not hold changes nothing but is still published",
         {{S::enqueue, u"A"_s, {}}, {S::remove, u"Z"_s, u"dropped=0 cancelled=-"_s}},
         {},
         u"q[A]"_s,
         QStringList{u"q[A]"_s, u"q[A]"_s}},
        {"the next job waits for every pass of the one before",
         {{S::hold, u"improve A"_s, {}}, {S::enqueue, u"A"_s, {}}, {S::enqueue, u"B"_s, {}}, {S::kick, {}, u"true"_s},
          {S::waitForCall, u"improve A"_s, {}}, {S::waitForState, u"q[B] p[pc:A] d"_s, {}}, {S::release, u"improve A"_s, {}},
          {S::waitIdle, {}, {}}},
         postCallJob(u"A"_s) + postCallJob(u"B"_s),
         u"p[pc:]"_s,
         std::nullopt},
        {"a re-recognition is refused while one transcribes; stopping cancels its run, not its passes",
         {{S::hold, u"run A rp"_s, {}}, {S::reprocess, u"A"_s, u"true"_s}, {S::waitForCall, u"run A rp"_s, {}},
          {S::reprocess, u"B"_s, u"false"_s}, {S::cancelReprocess, {}, u"true"_s}, {S::release, u"run A rp"_s, {}},
          {S::waitIdle, {}, {}}, {S::cancelReprocess, {}, u"false"_s}},
         reprocessJob(u"A"_s, true),
         u"p[rp:]"_s,
         QStringList{u"t[rp:A]"_s, u"p[rp:A]"_s, u"p[rp:]"_s}},
        {"a re-recognition starts while the previous one runs its passes, and keeps its stop control",
         {{S::hold, u"calendar A"_s, {}}, {S::hold, u"run B rp"_s, {}}, {S::reprocess, u"A"_s, u"true"_s},
          {S::waitForCall, u"calendar A"_s, {}}, {S::cancelReprocess, {}, u"false"_s}, {S::reprocess, u"B"_s, u"true"_s},
          {S::waitForCall, u"run B rp"_s, {}}, {S::release, u"calendar A"_s, {}}, {S::waitForState, u"t[rp:B] p[rp:]"_s, {}},
          {S::cancelReprocess, {}, u"true"_s}, {S::release, u"run B rp"_s, {}}, {S::waitIdle, {}, {}}},
         QStringList{u"run A rp"_s, u"end A"_s, u"clear rp"_s, u"calendar A"_s, u"run B rp"_s, u"improve A"_s, u"shadow A again"_s,
                     u"pending"_s, u"end B cancelled"_s, u"clear rp"_s}
             + passes(u"B"_s, true),
         u"p[rp:]"_s,
         std::nullopt},
        {"the two lanes run at once, also for the same meeting",
         {{S::hold, u"run A pc"_s, {}}, {S::hold, u"run A rp"_s, {}}, {S::enqueue, u"A"_s, {}}, {S::kick, {}, u"true"_s},
          {S::waitForCall, u"run A pc"_s, {}}, {S::reprocess, u"A"_s, u"true"_s}, {S::waitForCall, u"run A rp"_s, {}},
          {S::waitForState, u"t[pc:A rp:A] d"_s, {}}, {S::release, u"run A pc"_s, {}}, {S::waitForState, u"t[rp:A] p[pc:]"_s, {}},
          {S::release, u"run A rp"_s, {}}, {S::waitIdle, {}, {}}},
         QStringList{u"run A pc"_s, u"run A rp"_s} + postCallJob(u"A"_s).mid(1) + reprocessJob(u"A"_s).mid(1),
         u"p[pc: rp:]"_s,
         std::nullopt},
        {"with the host gone the loop ends after the running job and keeps the queue",
         {{S::hold, u"run A pc"_s, {}}, {S::enqueue, u"A"_s, {}}, {S::enqueue, u"B"_s, {}}, {S::kick, {}, u"true"_s},
          {S::waitForCall, u"run A pc"_s, {}}, {S::dropHost, {}, {}}, {S::reprocess, u"C"_s, u"false"_s},
          {S::release, u"run A pc"_s, {}}, {S::waitIdle, {}, {}}},
         {u"run A pc"_s, u"end A"_s},
         u"q[B] p[pc:]"_s,
         std::nullopt},
        {"a re-recognition whose host is gone before it starts clears its lane",
         {{S::reprocess, u"A"_s, u"true"_s}, {S::dropHost, {}, {}}, {S::waitIdle, {}, {}}},
         {},
         u"p[rp:]"_s,
         QStringList{u"t[rp:A]"_s}},
        {"stopping with nothing transcribing does nothing",
         {{S::cancelReprocess, {}, u"false"_s}},
         {},
         QString(),
         QStringList{}},
    };

    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        HostJournal journal;
        auto host = std::make_unique<RecordingHost>(journal);
        std::shared_ptr<MeetingPipeline> pipeline = MeetingPipeline::create();
        pipeline->setHost(host.get());
        for (const Step &step : test.steps) {
            switch (step.kind) {
            case S::enqueue:
                pipeline->enqueue(job(step.argument));
                break;
            case S::kick:
                EXPECT_EQ(pipeline->startDraining() ? u"true"_s : u"false"_s, step.answer);
                break;
            case S::remove: {
                const MeetingPipeline::Removal removal = pipeline->removeMeetings({meetingID(step.argument)});
                const QString answer = u"dropped=%1 cancelled=%2"_s.arg(removal.droppedJobs).arg(
                    removal.cancelledMeetingID ? nameOf(*removal.cancelledMeetingID) : u"-"_s);
                EXPECT_EQ(answer, step.answer);
                break;
            }
            case S::reprocess:
                EXPECT_EQ(pipeline->reprocess(job(step.argument)) ? u"true"_s : u"false"_s, step.answer) << step.argument.toStdString();
                break;
            case S::cancelReprocess:
                EXPECT_EQ(pipeline->cancelReprocess() ? u"true"_s : u"false"_s, step.answer);
                break;
            case S::hold:
                journal.held.insert(step.argument);
                break;
            case S::release:
                journal.release(step.argument);
                break;
            case S::waitForCall:
                ASSERT_TRUE(waitUntil([&] { return journal.calls.contains(step.argument); })) << step.argument.toStdString();
                break;
            case S::waitForState:
                ASSERT_TRUE(waitUntil([&] { return describe(pipeline->state()) == step.argument; }))
                    << step.argument.toStdString() << " / " << describe(pipeline->state()).toStdString();
                break;
            case S::waitIdle:
                ASSERT_TRUE(waitUntil([&] { return idle(pipeline->state()); })) << describe(pipeline->state()).toStdString();
                break;
            case S::dropHost:
                host.reset();
                break;
            }
        }
        EXPECT_EQ(journal.calls, test.calls);
        EXPECT_EQ(describe(pipeline->state()), test.finalState);
        if (test.notifications) {
            EXPECT_EQ(journal.states, *test.notifications);
        }
        if (idle(pipeline->state()) && pipeline->state().queue.isEmpty()) {
            EXPECT_TRUE(pipeline->state().busyMeetingIDs().isEmpty());
        }
    }
}

#include "MeetingPipelineTest.moc"
