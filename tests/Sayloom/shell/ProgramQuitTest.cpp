// The real program recording a call: SIGTERM finishes the recording as "Выйти" does.

#include "CallApplication.h"
#include "CaptureTestSupport.h"
#include "ProgramProcess.h"
#include "TestSupport.h"

#include "records/ArchiveSchema.h"
#include "records/Records.h"
#include "settings/AppSettings.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

TEST(ProgramQuit, SigtermToARecordingProgramFinalisesTheMeeting)
{
    ASSERT_TRUE(insideSoundServer());
    QTemporaryDir folder;
    const QString farSide = speak(folder.path(), u"far.wav"_s, u"Добрый день, это дальняя сторона звонка."_s);
    Sandbox sandbox;
    recordCallsAutomatically(sandbox.settingsFile(),
                             [](SettingsStore &settings) { settings.setBool(AppSettings::deleteJunkMeetingsKey, false); });
    const ProgramLifecycleLog log(sandbox.dataFolder());
    const auto logHas = [&log](const QString &text) { return log.has(text); };
    {
        ProgramProcess program(sandbox, {});
        CallApplication call(farSide);
        ASSERT_TRUE(call.started());
        ASSERT_TRUE(log.waitForCallRecording([&program] { return program.isRunning(); }))
            << program.standardError().toStdString();
        runFor(2);
        ::kill(pid_t(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForExit());
        EXPECT_FALSE(program.crashed());
        EXPECT_EQ(program.exitCode(), 0) << program.standardError().toStdString();
    }
    EXPECT_TRUE(logHas(u"ВЫХОД во время записи: финализирую дорожки"_s)) << log.text().toStdString();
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
