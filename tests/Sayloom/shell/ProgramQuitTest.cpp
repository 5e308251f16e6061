// The real program recording a call: SIGTERM finishes the recording as "Выйти" does.

#include "AppStateStore.h"
#include "CaptureTestSupport.h"
#include "ProgramProcess.h"
#include "TestSupport.h"

#include "records/ArchiveSchema.h"
#include "records/Records.h"
#include "settings/AppSettings.h"
#include "settings/PersistentSettingsStore.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

// A call application ("zoom" on the sound server) that holds the microphone and plays into the
// speakers until it is destroyed.
class CallApplication {
public:
    explicit CallApplication(const QString &farSide)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PULSE_PROP_OVERRIDE"_s, u"application.name=Zoom application.process.binary=zoom"_s);
        m_process.setProcessEnvironment(environment);
        m_process.start(u"/usr/bin/python3"_s,
                        {QStringLiteral(SAYLOOM_SOURCE_DIR) + u"/tests/Sayloom/recording/call_application.py"_s, farSide});
        m_started = waitUntil([this] {
            return m_process.state() == QProcess::NotRunning || m_process.readAllStandardOutput().contains("CALL");
        }) && m_process.state() == QProcess::Running;
    }
    ~CallApplication()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool started() const { return m_started; }

private:
    QProcess m_process;
    bool m_started = false;
};

TEST(ProgramQuit, SigtermToARecordingProgramFinalisesTheMeeting)
{
    ASSERT_TRUE(insideSoundServer());
    QTemporaryDir folder;
    const QString farSide = speak(folder.path(), u"far.wav"_s, u"Добрый день, это дальняя сторона звонка."_s);
    Sandbox sandbox;
    {
        PersistentSettingsStore settings(sandbox.settingsFile());
        settings.setBool(AppSettings::autoStartKey, true);
        settings.setBool(AppSettings::onboardingAskedNameKey, true);
        settings.setBool(AppSettings::deleteJunkMeetingsKey, false);
    }
    const QString logFile = sandbox.dataFolder() + u"/recording-lifecycle.log"_s;
    const auto logHas = [&logFile](const QString &text) { return AppStateStore::readFile(logFile).contains(text.toUtf8()); };
    {
        ProgramProcess program(sandbox, {});
        CallApplication call(farSide);
        ASSERT_TRUE(call.started());
        ASSERT_TRUE(waitUntil([&] { return logHas(u"системная дорожка: приложения звонка: [zoom]"_s) || !program.isRunning(); },
                              std::chrono::seconds(60)))
            << program.standardError().toStdString();
        ASSERT_TRUE(program.isRunning()) << program.standardError().toStdString();
        runFor(2);
        ::kill(pid_t(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForExit(std::chrono::seconds(60)));
        EXPECT_FALSE(program.crashed());
        EXPECT_EQ(program.exitCode(), 0) << program.standardError().toStdString();
    }
    EXPECT_TRUE(logHas(u"ВЫХОД во время записи: финализирую дорожки"_s)) << AppStateStore::readFile(logFile).toStdString();
    EXPECT_TRUE(logHas(u"ВЫХОД: дорожки закрыты, статус=idle"_s));
    EXPECT_TRUE(logHas(u"ВЫХОД: завершаюсь (готово)"_s));
    auto container = ModelContainer::open(ArchiveSchema::schema(), sandbox.storeFile());
    FetchDescriptor<Meeting> all;
    const QList<Meeting> meetings = container->mainContext().fetch(all);
    ASSERT_EQ(meetings.size(), 1);
    EXPECT_EQ(meetings.first().processingState(), u"processing"_s);
    EXPECT_FALSE(meetings.first().recordingInterrupted());
    EXPECT_GT(meetings.first().duration(), 1.0);
}

} // namespace
