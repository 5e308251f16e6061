// The road of a call on the real sound server: the call detector sees a call application take the
// microphone, the state records both tracks with the real recorder, stops after the grace when the
// call ends and queues the meeting; a killed program's recording is queued at the next start.

#include "AppStateStore.h"
#include "CallApplication.h"
#include "CaptureTestSupport.h"
#include "ProgramProcess.h"
#include "TestSupport.h"
#include "TrackProbe.h"

#include "appstate/AppState.h"
#include "appstate/ScreenGrab.h"
#include "calldetection/CallAppResolution.h"
#include "calldetection/CallDetector.h"
#include "capture/AudioRecorder.h"
#include "capture/MicListenerRegistry.h"
#include "capture/MicrophoneUsers.h"
#include "foundation/UuidText.h"
#include "records/ArchiveSchema.h"
#include "records/Records.h"
#include "settings/AppSettings.h"
#include "settings/PersistentSettingsStore.h"
#include "settings/SettingsStore.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

// The owner's voice at the virtual microphone, over and over. One player streams a long loop of it
// with a deep buffer, so a busy machine never leaves the microphone silent between rounds.
class MicrophoneVoice {
public:
    MicrophoneVoice(const QString &speech, const QString &folder)
    {
        const QString looped = QDir(folder).filePath(u"near-loop.wav"_s);
        if (!QFileInfo::exists(looped))
            run(u"sox"_s, {speech, looped, u"repeat"_s, u"40"_s});
        m_process.start(u"paplay"_s, {u"--device=sayloom-microphone-feed"_s, u"--latency-msec=1000"_s, looped});
        m_playing = m_process.waitForStarted() && waitUntilPlaying(m_process.processId());
    }
    ~MicrophoneVoice()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    // Whether the sound server plays it.
    bool playing() const { return m_playing; }

private:
    QProcess m_process;
    bool m_playing = false;
};

int modeOf(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
}

} // namespace

TEST(CallDetection, ReportsTheProcessesThatHoldTheMicrophone)
{
    ASSERT_TRUE(insideSoundServer());
    QTemporaryDir folder;
    const QString farSide = speak(folder.path(), u"far.wav"_s, u"Добрый день, это дальняя сторона звонка."_s);

    CallDetector detector(CallDetector::soundServerProbe());
    std::vector<std::set<QString>> reports;
    detector.start([&](const std::set<QString> &holders, Date, std::optional<Date>) { reports.push_back(holders); });
    // The holders of the moment are handled before the start returns.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports.front().empty());
    detector.setFast(true);
    detector.setFastMode(true);

    {
        CallApplication call(farSide);
        ASSERT_TRUE(call.started());
        ASSERT_TRUE(waitUntil([&] { return reports.back() == std::set<QString>{u"zoom"_s}; }));
        EXPECT_EQ(detector.snapshot(), std::set<QString>{u"zoom"_s});
        const std::optional<CallApp> app = CallApps::resolveSingle({u"zoom"_s}, MicrophoneUsers::liveResolver());
        ASSERT_TRUE(app);
        EXPECT_EQ(app->name, u"Zoom"_s);
        EXPECT_EQ(app->bundleID, u"zoom"_s);
        // An unchanged set is not reported again; after forgetting, it is.
        const size_t before = reports.size();
        detector.forgetLastHolders();
        ASSERT_TRUE(waitUntil([&] { return reports.size() > before; }));
        EXPECT_EQ(reports.back(), std::set<QString>{u"zoom"_s});
    }
    ASSERT_TRUE(waitUntil([&] { return reports.back().empty(); }));

    // The default source: a virtual one here; a change of it is noted.
    const std::optional<InputDevice> input = detector.defaultInput();
    ASSERT_TRUE(input);
    EXPECT_EQ(input->name, u"sayloom-microphone"_s);
    EXPECT_TRUE(input->isVirtual);
    EXPECT_FALSE(detector.inputChangedAt());
    run(u"pactl"_s, {u"set-default-source"_s, u"sayloom-speakers.monitor"_s});
    const bool noted = waitUntil([&] { return detector.inputChangedAt().has_value(); });
    run(u"pactl"_s, {u"set-default-source"_s, u"sayloom-microphone"_s});
    EXPECT_TRUE(noted);
}

QCoro::Task<> handedOver()
{
    co_return;
}

class RecordingRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppSettings::StorageLocation::setCustomDataDirectory(store.folder());
        settings().setDouble(AppSettings::autoStopGraceKey, 1);
        settings().setDouble(AppSettings::minMeetingDurationKey, 4);
        farSide = speak(folder.path(), u"far.wav"_s, u"Добрый день, это дальняя сторона звонка, меня слышно?"_s);
        nearSide = speak(folder.path(), u"near.wav"_s, u"Да, слышу вас хорошо, продолжайте."_s);
    }
    void TearDown() override { AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt); }

    SettingsStore &settings() { return m_settings.store(); }
    AppState::Options options()
    {
        AppState::Options options;
        options.container = store.sharedContainer();
        options.systemBus = [] { return QDBusConnection(u"no-system-bus"_s); };
        options.micListeners = &registry;
        options.presentAlert = [this](const QString &title, const QString &text) { alerts.append(title + u": "_s + text); };
        options.presentNotice = options.presentAlert;
        options.alarm.playSound = [] {};
        options.alarm.sessionBus = [] { return QDBusConnection(u"no-notification-bus"_s); };
        // The road ends where the queue hands a job to its transcription; what the run makes of
        // the tracks is tested with the run.
        options.runTranscription = [this](TranscriptionRunInput input) {
            transcribed.push_back(input);
            return handedOver();
        };
        return options;
    }
    std::optional<Meeting> meeting(const QUuid &id)
    {
        FetchDescriptor<Meeting> descriptor;
        descriptor.predicate = Predicate::equal(u"id"_s, id);
        const QList<Meeting> found = store.context().fetch(descriptor);
        return found.isEmpty() ? std::nullopt : std::optional(found.first());
    }

    AppSettings::StoreOverride m_settings;
    AppStateStore store;
    QTemporaryDir folder;
    MicListenerRegistry registry{std::make_shared<InMemoryMicListenerStore>(), MicrophoneUsers::liveResolver()};
    LifecycleLines lines;
    QStringList alerts;
    std::vector<TranscriptionRunInput> transcribed;
    QString farSide;
    QString nearSide;
};

// The quietest and the loudest second of a stretch of a track.
std::pair<double, double> quietestAndLoudestSecond(const DecodedTrack &track, double from, double to)
{
    double quietest = 1, loudest = 0;
    for (double start = from; start + 1 <= to; start += 0.25) {
        const double level = track.rms(start, start + 1);
        quietest = std::min(quietest, level);
        loudest = std::max(loudest, level);
    }
    return {quietest, loudest};
}

TEST_F(RecordingRoad, ACallIsRecordedFromItsStartToTheQueue)
{
    ASSERT_TRUE(insideSoundServer());
    // The far side speaks, then keeps silent for 3 s, over and over; the voice at the
    // microphone never stops.
    const QString farSideWithPause = folder.path() + u"/far-pause.wav"_s;
    run(u"sox"_s, {farSide, farSideWithPause, u"pad"_s, u"0"_s, u"3"_s});

    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "answered prompt" : "started by itself");
        settings().setBool(AppSettings::confirmAutoStartKey, confirm);
        AppState state(std::make_shared<AudioRecorder>(), options());
        state.wireLaunch();

        std::optional<QUuid> id;
        {
            // The voice already sounds when the call starts, so the microphone track holds it
            // from its first second.
            MicrophoneVoice voice(nearSide, folder.path());
            ASSERT_TRUE(voice.playing());
            CallApplication call(farSideWithPause);
            ASSERT_TRUE(call.started());
            if (confirm) {
                ASSERT_TRUE(waitUntil([&] { return state.pendingCallPrompt().has_value(); }));
                EXPECT_EQ(state.pendingCallPrompt()->owners, std::set<QString>{u"zoom"_s});
                EXPECT_EQ(state.status(), RecordingStatus::idle);
                state.answerCallPrompt(true);
            } else {
                ASSERT_TRUE(waitUntil([&] { return state.status() == RecordingStatus::recording; }));
            }
            ASSERT_EQ(state.status(), RecordingStatus::recording);
            id = state.recordingMeetingID();
            ASSERT_TRUE(waitUntil([&] { return lines.contains(u"СТАРТ записи встреча="_s + uuidText(*id) + u" системная дорожка: "_s); }));
            EXPECT_TRUE(lines.contains(u"системная дорожка: приложения звонка: [zoom]"_s)) << lines.lines().join(u'\n').toStdString();
            EXPECT_EQ(meeting(*id)->sourceApp(), u"Zoom"_s);
            // The call lasts longer than one round of speech and silence.
            runFor(10);
            EXPECT_EQ(state.status(), RecordingStatus::recording);
        }
        // The call application hung up: after the grace both tracks close and the meeting is queued.
        ASSERT_TRUE(waitUntil([&] { return lines.contains(u"ФИНАЛИЗАЦИЯ → в очередь расшифровки встреча="_s + uuidText(*id)); }))
            << lines.lines().join(u'\n').toStdString();
        EXPECT_EQ(state.status(), RecordingStatus::idle);
        EXPECT_TRUE(lines.contains(u"СТОП запроса записи встреча="_s + uuidText(*id) + u" wasAuto=true"_s));
        const Meeting recorded = *meeting(*id);
        EXPECT_EQ(recorded.processingState(), u"processing"_s);
        EXPECT_GT(recorded.duration(), 9);
        EXPECT_GE(recorded.systemTrackGapSeconds(), 0);
        // (The second state's launch recovery queued the first call's meeting again.)
        const auto handed = [&] {
            return std::find_if(transcribed.begin(), transcribed.end(), [&](const auto &input) { return input.meeting.id() == *id; });
        };
        ASSERT_TRUE(waitUntil([&] { return handed() != transcribed.end(); }));
        const TranscriptionRunInput &job = *handed();
        ASSERT_TRUE(job.micURL && job.systemURL);
        const auto system = decodeTrack(*job.systemURL);
        const auto mic = decodeTrack(*job.micURL);
        ASSERT_TRUE(system && mic);
        // The call application's sound ends when it hangs up, before the grace has passed.
        EXPECT_GT(system->seconds(), 8);
        EXPECT_LE(system->seconds(), recorded.duration() + 0.1);
        // The system track holds the far side: speech and its silent stretch, none of the voice at
        // the microphone, which the microphone track holds throughout.
        const auto [systemQuietest, systemLoudest] = quietestAndLoudestSecond(*system, 0.5, system->seconds() - 0.5);
        EXPECT_GT(systemLoudest, 0.02);
        EXPECT_LT(systemQuietest, 0.002);
        const auto [micQuietest, micLoudest] = quietestAndLoudestSecond(*mic, 0.5, system->seconds() - 0.5);
        EXPECT_GT(micLoudest, 0.01);
        EXPECT_GT(micQuietest, systemQuietest * 4) << micQuietest << " " << systemQuietest;
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
    }
}

TEST_F(RecordingRoad, AShortCallsMeetingIsDeleted)
{
    ASSERT_TRUE(insideSoundServer());
    AppState state(std::make_shared<AudioRecorder>(), options());
    state.wireLaunch();
    std::optional<QUuid> id;
    QString recordingFolder;
    {
        CallApplication call(farSide);
        ASSERT_TRUE(call.started());
        ASSERT_TRUE(waitUntil([&] { return state.status() == RecordingStatus::recording; }));
        id = state.recordingMeetingID();
        recordingFolder = *meeting(*id)->recordingFolderPath();
        ASSERT_TRUE(waitUntil([&] { return lines.contains(u"СТАРТ записи встреча="_s + uuidText(*id) + u" системная"_s); }));
        ASSERT_TRUE(QFileInfo::exists(recordingFolder));
    }
    ASSERT_TRUE(waitUntil([&] { return lines.contains(u"ФИНАЛИЗАЦИЯ встреча="_s + uuidText(*id)); }));
    ASSERT_TRUE(waitUntil([&] { return state.status() == RecordingStatus::idle; }));
    EXPECT_FALSE(meeting(*id));
    EXPECT_FALSE(QFileInfo::exists(recordingFolder));
    EXPECT_TRUE(state.meetingPipeline().state().queue.isEmpty());
    EXPECT_TRUE(transcribed.empty());
}

TEST_F(RecordingRoad, AScreenshotOfTheDisplayLandsInTheMeetingsShots)
{
    ASSERT_EQ(QGuiApplication::platformName(), u"xcb"_s);
    const QList<ScreenGrab::DisplayInfo> screens = ScreenGrab::availableScreens();
    ASSERT_FALSE(screens.isEmpty());
    AppState state(std::make_shared<AudioRecorder>(), options());
    state.startRecording(false);
    ASSERT_TRUE(waitUntil([&] { return lines.contains(u"СТАРТ записи встреча="_s); }));
    const QUuid id = *state.recordingMeetingID();
    runSync(state.captureScreenshot(screens.first().displayID));
    runSync(state.captureScreenshot(screens.first().displayID + 1));
    EXPECT_EQ(alerts, QStringList{u"Не удалось сделать снимок экрана: Дисплей для снимка не найден."_s});
    const QList<Screenshot> shots = meeting(id)->screenshots();
    ASSERT_EQ(shots.size(), 1);
    const QString path = *shots.first().imageURL();
    const QImage image(path);
    EXPECT_FALSE(image.isNull());
    const QScreen *screen = QGuiApplication::screens().first();
    EXPECT_EQ(image.size(), screen->geometry().size() * screen->devicePixelRatio());
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), 0700);
    state.stopRecording();
    ASSERT_TRUE(waitUntil([&] { return state.status() == RecordingStatus::idle; }));
}

// The program records a call by itself; after `kill -9` the next start on the same data folder
// queues the meeting with the length its tracks decode to.
TEST(RecordingRoadProgram, AKilledRecordingIsQueuedAtTheNextStart)
{
    ASSERT_TRUE(insideSoundServer());
    QTemporaryDir folder;
    const QString farSide = speak(folder.path(), u"far.wav"_s, u"Добрый день, это дальняя сторона звонка, меня слышно?"_s);
    Sandbox sandbox;
    recordCallsAutomatically(sandbox.settingsFile(),
                             [](SettingsStore &settings) { settings.setDouble(AppSettings::autoStopGraceKey, 1); });
    const ProgramLifecycleLog log(sandbox.dataFolder());
    const auto logHas = [&log](const QString &text) { return log.has(text); };

    {
        ProgramProcess program(sandbox, {});
        CallApplication call(farSide);
        ASSERT_TRUE(call.started());
        ASSERT_TRUE(log.waitForCallRecording([&program] { return program.isRunning(); }))
            << program.standardError().toStdString();
        // Two fragments of the tracks reach the disk.
        runFor(11);
        ::kill(pid_t(program.processId()), SIGKILL);
        ASSERT_TRUE(program.waitForExit());
    }
    ASSERT_FALSE(logHas(u"RECOVERY при запуске"_s));
    {
        ProgramProcess program(sandbox, {});
        ASSERT_TRUE(waitUntil([&] { return logHas(u"RECOVERY при запуске: в очередь=1 "_s) || !program.isRunning(); }))
            << program.standardError().toStdString() << log.text().toStdString();
        program.terminate();
    }
    auto container = ModelContainer::open(ArchiveSchema::schema(), sandbox.storeFile());
    FetchDescriptor<Meeting> all;
    const QList<Meeting> meetings = container->mainContext().fetch(all);
    ASSERT_EQ(meetings.size(), 1);
    EXPECT_GE(meetings.first().duration(), 9.9);
    EXPECT_LE(meetings.first().duration(), 12);
    EXPECT_FALSE(meetings.first().recordingInterrupted());
}
