#include "AppStateStore.h"
#include "TestSupport.h"
#include "WavWriter.h"

#include "appstate/AppState.h"
#include "appstate/StoreLookups.h"
#include "models/ASRModelTarget.h"
#include "recognition/SpeakerStore.h"
#include "capture/AudioRecorder.h"
#include "capture/RecordingLifecycleLog.h"
#include "diarization/BundledModels.h"
#include "foundation/UuidText.h"
#include "pipeline/TranscriptionRun.h"
#include "pipeline/TranscriptionRunCallbacks.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <thread>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

// An application state over the test's store file, as a command-line run makes it.
class StateUnderTest : public AppState {
public:
    explicit StateUnderTest(AppStateStore &store) : AppState(std::make_shared<AudioRecorder>(), options(store)) {}
    using AppState::setRecordingMeetingID;

private:
    static Options options(AppStateStore &store)
    {
        Options options;
        options.headless = true;
        options.container = store.sharedContainer();
        options.systemBus = [] { return QDBusConnection(u"no-system-bus"_s); };
        options.presentAlert = [](const QString &, const QString &) {};
        return options;
    }
};

// The lines the run writes to the recording lifecycle log.
class LifecycleLines {
public:
    LifecycleLines()
    {
        RecordingLifecycleLog::setWriter([this](const QString &line) {
            QMutexLocker locker(&m_lock);
            m_lines.append(line);
        });
    }
    ~LifecycleLines() { RecordingLifecycleLog::setWriter({}); }
    QStringList lines()
    {
        QMutexLocker locker(&m_lock);
        return m_lines;
    }

private:
    QMutex m_lock;
    QStringList m_lines;
};

bool speak(const QString &path, const QString &voice, const QString &text)
{
    QProcess espeak;
    espeak.start(u"espeak-ng"_s, {u"-v"_s, voice, u"-w"_s, path, text});
    return espeak.waitForFinished(60000) && espeak.exitCode() == 0;
}

class Run : public ::testing::Test {
protected:
    AppSettings::StoreOverride settings;
    AppStateStore store;
    QTemporaryDir resources;
    EnvironmentVariable resourceVariable{BundledModels::resourceFolderVariable, placeDiarizerModels(resources.path())};
    LifecycleLines lifecycle;
    std::unique_ptr<StateUnderTest> state;

    void SetUp() override
    {
        AppSettings::StorageLocation::setCustomDataDirectory(store.folder());
        AppSettings::store().setObject(AppSettings::transcriptionEngineKey, u"whisper"_s);
        AppSettings::store().setObject(AppSettings::whisperModelKey, u"tiny"_s);
        AppSettings::store().setObject(AppSettings::diarizerEngineKey, u"offline"_s);
        // The quiet Whisper model ends every window at once: the owner's track yields no text, in
        // the same time on every machine.
        QFile::remove(whisperModel());
        QDir().mkpath(QFileInfo(whisperModel()).absolutePath());
        ASSERT_TRUE(QFile::copy(testModelPath(u"tiny-whisper-quiet.bin"_s), whisperModel()));
        state = std::make_unique<StateUnderTest>(store);
    }
    void TearDown() override
    {
        state.reset();
        AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt);
    }

    static QString whisperModel() { return ASRModelTarget::whisperFolder(u"tiny"_s) + u"/ggml-model.bin"_s; }

    QString folderOf(const Meeting &meeting) { return store.recordingsRoot() + u'/' + *meeting.audioFolder(); }

    Meeting recordedMeeting(double duration = 4)
    {
        Meeting meeting = store.meeting(u"Созвон"_s, u"2026-03-05 21-30-00"_s);
        meeting.setDuration(duration);
        meeting.setProcessingState(u"recorded"_s);
        store.context().save();
        return meeting;
    }

    QString silentTrack(const Meeting &meeting, const QString &name, double seconds = 4)
    {
        const QString path = folderOf(meeting) + u'/' + name;
        EXPECT_TRUE(writeWav(path, 16000, 1, qint64(16000 * seconds), [](int, qint64) { return 0.0f; }));
        return path;
    }

    QString brokenTrack(const Meeting &meeting, const QString &name)
    {
        return writeTestFile(folderOf(meeting) + u'/' + name, QByteArray(4096, 'x'));
    }

    QString speechTrack(const Meeting &meeting, const QString &name, const QString &voice, const QString &text)
    {
        const QString path = folderOf(meeting) + u'/' + name;
        EXPECT_TRUE(speak(path, voice, text));
        return path;
    }

    TranscriptionRunInput input(const Meeting &meeting, std::optional<QString> mic, std::optional<QString> system)
    {
        TranscriptionRunInput input{std::move(mic), std::move(system), meeting, &store.context(),
                                    ProgressChannel::recording, false, CancellationToken()};
        return input;
    }

    void run(TranscriptionRunInput input)
    {
        runSync(runTranscription(*state, std::move(input)), std::chrono::minutes(4));
    }

    std::optional<Meeting> stored(const QUuid &id)
    {
        std::shared_ptr<ModelContainer> other = store.openAgain();
        return fetchById<Meeting>(other->mainContext(), id);
    }

    qsizetype storedLines(const QUuid &id)
    {
        std::shared_ptr<ModelContainer> other = store.openAgain();
        return StoreLookups::meetingUtterances(id, other->mainContext()).size();
    }

    QStringList recognitionLog(const QUuid &id)
    {
        const std::optional<Meeting> meeting = stored(id);
        return meeting && meeting->recognitionLog() ? meeting->recognitionLog()->split(u'\n') : QStringList();
    }

    QString phaseLine(const QUuid &id, const QString &from, const QString &to, const QString &reason)
    {
        return u"ФАЗА "_s + uuidText(id) + u' ' + from + u" → "_s + to + u" ("_s + reason + u')';
    }
};

// The run's lines with elapsed times and sizes masked ("за 0.3 с" → "за … с").
QStringList masked(const QStringList &lines)
{
    static const QRegularExpression elapsed(u"(за|через) -?\\d+\\.\\d с"_s);
    static const QRegularExpression size(u"есть \\(\\d+\\.\\d МБ\\)"_s);
    static const QRegularExpression date(u"\\(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000\\)"_s);
    QStringList result;
    for (QString line : lines) {
        line.replace(elapsed, u"\\1 … с"_s);
        line.replace(size, u"есть (… МБ)"_s);
        line.replace(date, u"(дата)"_s);
        result.append(line);
    }
    return result;
}

} // namespace

TEST_F(Run, AMeetingGoneBeforeTheStartLeavesOneLifecycleLine)
{
    Meeting meeting = recordedMeeting();
    store.context().remove(meeting);
    store.context().save();
    run(input(meeting, std::nullopt, std::nullopt));
    EXPECT_EQ(lifecycle.lines(), QStringList{u"runTranscription ПРОПУЩЕНА — встреча удалена до старта (канал recording)"_s});
}

TEST_F(Run, AMeetingStillBeingRecordedIsNotProcessed)
{
    Meeting meeting = recordedMeeting();
    meeting.setProcessingState(u"processing"_s);
    store.context().save();
    state->setRecordingMeetingID(meeting.id());
    run(input(meeting, std::nullopt, std::nullopt));
    const QString skipped = u"runTranscription ПРОПУЩЕНА — встреча "_s + uuidText(meeting.id())
                            + u" ещё записывается (канал recording)"_s;
    EXPECT_EQ(lifecycle.lines(), (QStringList{skipped, phaseLine(meeting.id(), u"processing"_s, u"recording"_s,
                                                                 u"гейт живой записи: ложная постановка"_s)}));
    EXPECT_EQ(stored(meeting.id())->processingState(), u"recording"_s);

    // Already "recording": the skip line alone.
    run(input(meeting, std::nullopt, std::nullopt));
    EXPECT_EQ(lifecycle.lines().size(), 3);
    EXPECT_EQ(lifecycle.lines().last(), skipped);
}

TEST_F(Run, AnEmptyMeetingIsDeletedWithItsFolder)
{
    Meeting meeting = recordedMeeting();
    const QUuid id = meeting.id();
    const QString folder = folderOf(meeting);
    run(input(meeting, silentTrack(meeting, u"mic.wav"_s), silentTrack(meeting, u"system.wav"_s)));
    EXPECT_FALSE(stored(id));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(lifecycle.lines(),
              (QStringList{phaseLine(id, u"recorded"_s, u"processing"_s, u"старт расшифровки (recording)"_s),
                           u"УДАЛЕНА пустая встреча "_s + uuidText(id) + u" — обе дорожки без речи"_s}));
}

TEST_F(Run, AnEmptyMeetingWhoseDeletionIsNotSavedEndsRecorded)
{
    Meeting meeting = recordedMeeting();
    ASSERT_TRUE(store.failDeletesOf(u"ZMEETING"_s));
    run(input(meeting, silentTrack(meeting, u"mic.wav"_s), silentTrack(meeting, u"system.wav"_s)));
    const std::optional<Meeting> after = stored(meeting.id());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->processingState(), u"recorded"_s);
    EXPECT_TRUE(QFileInfo::exists(folderOf(meeting)));
    const QStringList lines = recognitionLog(meeting.id());
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), u"❌ Ошибка обработки: Пустую встречу не удалось удалить: архив не сохранил удаление."_s);
}

TEST_F(Run, NeitherTrackPresentCountsAsEmptyAndAMeetingWithABookmarkIsKept)
{
    Meeting empty = recordedMeeting();
    run(input(empty, std::nullopt, std::nullopt));
    EXPECT_FALSE(stored(empty.id()));

    Meeting marked = recordedMeeting();
    Bookmark mark(QUuid::createUuid(), 1.0, BookmarkKind::note, QString(), Date(0));
    store.context().insert(mark);
    mark.setMeeting(marked);
    store.context().save();
    run(input(marked, std::nullopt, std::nullopt));
    ASSERT_TRUE(stored(marked.id()));
    EXPECT_EQ(masked(recognitionLog(marked.id())),
              (QStringList{u"=== Обработка встречи (дата) ==="_s,
                           u"Аудиовход: микрофон нет, собеседники нет; общая длительность 4.0 с"_s,
                           u"Микрофонной дорожки нет."_s,
                           u"Дорожки собеседников нет — участников распознавать не из чего."_s,
                           u"Итог распознавания: 0 реплик; по участникам: —"_s,
                           u"=== Распознавание готово за … с ==="_s}));
    EXPECT_EQ(stored(marked.id())->processingState(), u"done"_s);
}

TEST_F(Run, AnUnreadableTrackIsNeverSilenceAndNoReadableTrackIsAnError)
{
    // An unreadable microphone beside a silent system track: nothing is deleted.
    Meeting meeting = recordedMeeting();
    run(input(meeting, brokenTrack(meeting, u"mic.m4a"_s), silentTrack(meeting, u"system.wav"_s)));
    ASSERT_TRUE(stored(meeting.id()));
    const QStringList lines = masked(recognitionLog(meeting.id()));
    EXPECT_TRUE(lines.contains(u"Микрофон («Я»): дорожка не читается (файл не открывается) — расшифровка пропущена."_s))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(u"Дорожка собеседников: нет пригодной речи (тишина или дорожка не декодируется) — "
                               u"диаризация и расшифровка пропущены."_s));

    // Every present track unreadable: the run ends through its error handler, lines kept.
    Meeting broken = recordedMeeting();
    Utterance old(QUuid::createUuid(), 0, 1, u"старая реплика"_s);
    store.context().insert(old);
    old.setMeeting(broken);
    store.context().save();
    run(input(broken, brokenTrack(broken, u"mic.m4a"_s), std::nullopt));
    const std::optional<Meeting> after = stored(broken.id());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->processingState(), u"recorded"_s);
    EXPECT_EQ(storedLines(broken.id()), 1);
    EXPECT_EQ(recognitionLog(broken.id()).last(),
              u"❌ Ошибка обработки: Ни одна дорожка записи не читается (микрофон — файл не открывается)."_s);
    EXPECT_EQ(lifecycle.lines().last(),
              phaseLine(broken.id(), u"processing"_s, u"recorded"_s, u"ошибка расшифровки"_s));
}

TEST_F(Run, ACancelledRunKeepsTheTranscriptAndEndsRecorded)
{
    Meeting meeting = recordedMeeting();
    Utterance old(QUuid::createUuid(), 0, 1, u"старая реплика"_s);
    store.context().insert(old);
    old.setMeeting(meeting);
    store.context().save();
    CancellationSource stop;
    stop.cancel();
    TranscriptionRunInput request = input(meeting, silentTrack(meeting, u"mic.wav"_s), silentTrack(meeting, u"system.wav"_s));
    request.cancellation = stop.token();
    run(std::move(request));
    const std::optional<Meeting> after = stored(meeting.id());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->processingState(), u"recorded"_s);
    EXPECT_EQ(storedLines(meeting.id()), 1);
    EXPECT_EQ(masked(recognitionLog(meeting.id())).last(), u"⛔️ Остановлено пользователем (через … с)."_s);
    EXPECT_EQ(lifecycle.lines().last(),
              phaseLine(meeting.id(), u"processing"_s, u"recorded"_s, u"расшифровка отменена"_s));
}

TEST_F(Run, ARecogniserThatFailsEndsTheRunThroughTheErrorHandler)
{
    // A model file that is no model: loading it fails.
    QFile::remove(whisperModel());
    writeTestFile(whisperModel(), QByteArray(4 * 1024 * 1024, 'x'));
    Meeting meeting = recordedMeeting();
    run(input(meeting, speechTrack(meeting, u"mic.wav"_s, u"ru"_s, u"Добрый день, коллеги"_s), std::nullopt));
    const std::optional<Meeting> after = stored(meeting.id());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->processingState(), u"recorded"_s);
    const QStringList lines = recognitionLog(meeting.id());
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith(u"❌ Ошибка обработки: "_s)) << lines.join(u'\n').toStdString();
}

TEST_F(Run, DeletingTheMeetingWhileTheDiarizerRunsEndsTheRunWithoutAPhase)
{
    Meeting meeting = recordedMeeting();
    const QUuid id = meeting.id();
    const QString system = speechTrack(meeting, u"system.wav"_s, u"en"_s, u"Good afternoon, everybody, let us begin."_s);
    bool deleted = false;
    QObject::connect(&state->progress(), &ProgressCenter::lineChanged, [&](ProgressChannel channel) {
        const std::optional<ProcessingProgress> line = state->progress().line(channel);
        if (deleted || !line || (!line->message.contains(u"говорящих"_s) && !line->message.contains(u"диаризации"_s)))
            return;
        deleted = true;
        ASSERT_TRUE(state->deleteMeeting(meeting));
    });
    run(input(meeting, std::nullopt, system));
    ASSERT_TRUE(deleted) << "the diarizer reported no progress";
    EXPECT_FALSE(stored(id));
    const QStringList lines = lifecycle.lines();
    EXPECT_EQ(lines.count(u"runTranscription ПРЕРВАНА — встреча "_s + uuidText(id)
                          + u" удалена во время обработки (канал recording)"_s),
              1);
    EXPECT_EQ(lines.filter(u"ФАЗА"_s).size(), 1) << lines.join(u'\n').toStdString();
}

TEST_F(Run, ARecordingPassesEveryStageAndEndsDone)
{
    Meeting meeting = recordedMeeting(3);
    const QString mic = speechTrack(meeting, u"mic.wav"_s, u"ru"_s, u"Добрый день, коллеги, начнём."_s);
    const QString system = speechTrack(meeting, u"system.wav"_s, u"en"_s, u"Good afternoon, everybody, let us begin."_s);
    QStringList published;
    QObject::connect(&state->progress(), &ProgressCenter::lineChanged, [&](ProgressChannel channel) {
        if (const std::optional<ProcessingProgress> line = state->progress().line(channel); line && channel == ProgressChannel::recording)
            published.append(line->message);
    });
    run(input(meeting, mic, system));

    // The offline diarizer on its random-weight stand-in models finds one voice in this speech.
    const QStringList lines = masked(recognitionLog(meeting.id()));
    ASSERT_EQ(lines.size(), 14) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.mid(0, 6),
              (QStringList{u"=== Обработка встречи (дата) ==="_s,
                           u"Аудиовход: микрофон есть (… МБ), собеседники есть (… МБ); общая длительность 3.0 с"_s,
                           u"Микрофон («Я»): 0 сегм., распознано речи 0.0 с, за … с"_s,
                           u"  ⚠️ речь в микрофоне не распознана (тишина или модель не загрузилась)."_s,
                           u"Диаризатор: diarizer=offline fallback=none"_s, u"Обратное эхо: не найдено, за … с"_s}));
    EXPECT_TRUE(QRegularExpression(u"^Диаризация: 1 спанов, речи \\d+\\.\\d с, пустых эмбеддингов 0, за … с$"_s)
                    .match(lines[6])
                    .hasMatch())
        << lines[6].toStdString();
    EXPECT_EQ(lines[7], u"Слияние голосов (порог 0.34): сырых 1 → итоговых 1"_s);
    EXPECT_EQ(lines.mid(9), (QStringList{u"Ходов для пословной расшифровки: 1"_s, u"Знакомые голоса в базе (0): <нет>"_s,
                                         u"Расшифровка ходов собеседников: за … с"_s,
                                         u"Итог распознавания: 0 реплик; по участникам: —"_s,
                                         u"=== Распознавание готово за … с ==="_s}));

    // The owner's speaker was made; the quiet model heard nobody, so the meeting is done without lines.
    std::shared_ptr<ModelContainer> other = store.openAgain();
    const std::optional<Speaker> owner = SpeakerStore::localUser(other->mainContext());
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->name(), u"Я"_s);
    EXPECT_EQ(stored(meeting.id())->processingState(), u"done"_s);
    EXPECT_EQ(storedLines(meeting.id()), 0);

    // The phase went through "processing".
    EXPECT_TRUE(lifecycle.lines().contains(
        phaseLine(meeting.id(), u"recorded"_s, u"processing"_s, u"старт расшифровки (recording)"_s)));
    EXPECT_TRUE(waitUntil([&] { return published.contains(u"Загрузка модели Whisper…"_s); }))
        << published.join(u" | ").toStdString();
}

TEST_F(Run, CancellingWhileTheDiarizerRunsStopsTheRun)
{
    Meeting meeting = recordedMeeting();
    const QString system = speechTrack(meeting, u"system.wav"_s, u"en"_s, u"Good afternoon, everybody, let us begin."_s);
    CancellationSource stop;
    QObject::connect(&state->progress(), &ProgressCenter::lineChanged, [&](ProgressChannel channel) {
        const std::optional<ProcessingProgress> line = state->progress().line(channel);
        if (line && (line->message.contains(u"говорящих"_s) || line->message.contains(u"диаризации"_s)))
            stop.cancel();
    });
    TranscriptionRunInput request = input(meeting, std::nullopt, system);
    request.cancellation = stop.token();
    run(std::move(request));
    ASSERT_TRUE(stop.isCancelled()) << "the diarizer reported no progress";
    EXPECT_EQ(stored(meeting.id())->processingState(), u"recorded"_s);
    EXPECT_EQ(masked(recognitionLog(meeting.id())).last(), u"⛔️ Остановлено пользователем (через … с)."_s);
    EXPECT_EQ(lifecycle.lines().last(),
              phaseLine(meeting.id(), u"processing"_s, u"recorded"_s, u"расшифровка отменена"_s));
}

TEST_F(Run, ProgressReportsReachTheChannelOnTheMainThreadAndStopWithTheState)
{
    QList<ProcessingProgress> shown;
    QObject::connect(&state->progress(), &ProgressCenter::lineChanged, [&](ProgressChannel channel) {
        if (channel == ProgressChannel::reprocess)
            if (const std::optional<ProcessingProgress> line = state->progress().line(channel))
                shown.append(*line);
    });
    const TranscriptionProgressHandler owner =
        TranscriptionRunCallbacks::ownerTrackProgress(state.get(), ProgressChannel::reprocess);
    const DiarizationProgress diarizer =
        TranscriptionRunCallbacks::diarizationProgress(state.get(), ProgressChannel::reprocess);
    const FractionProgressHandler others =
        TranscriptionRunCallbacks::otherSideProgress(state.get(), ProgressChannel::reprocess);
    // Reported from an engine's own thread.
    std::thread engine([&] {
        owner(TranscriptionUpdate::loadingModel());
        owner(TranscriptionUpdate::converting());
        owner(TranscriptionUpdate::progress(0.25));
        diarizer(DiarizationUpdate::loadingModel());
        diarizer(DiarizationUpdate::progress(0.5));
        others(0.75);
    });
    engine.join();
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 6; }));
    const QList<ProcessingProgress> expected{
        {u"Загрузка модели Whisper…"_s, std::nullopt}, {u"Подготовка аудио (вы)…"_s, std::nullopt},
        {u"Расшифровка: вы"_s, 0.25},                  {u"Загрузка модели диаризации…"_s, std::nullopt},
        {u"Определение говорящих…"_s, 0.5},            {u"Расшифровка: собеседники"_s, 0.75}};
    EXPECT_EQ(shown, expected);

    // Reports after the state is gone are dropped.
    state.reset();
    owner(TranscriptionUpdate::progress(0.9));
    QCoreApplication::processEvents();
}
