// The application's export of a meeting's audio on a real store and real track files.

#include "StateFixture.h"
#include "MediaTools.h"
#include "TestSupport.h"

#include "appstate/AppState.h"
#include "audio/AudioFileReader.h"
#include "capture/AudioRecorder.h"
#include "meetingaudio/AudioExport.h"
#include "records/Records.h"
#include "settings/AppSettings.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

class AudioExportTest : public StateFixture {
public:
    // A saved meeting whose folder holds a tone of `seconds` under each of the names.
    Meeting meetingWith(const QStringList &tracks, double seconds = 2.0)
    {
        const QString folder = Meeting::newAudioFolderName();
        Meeting meeting = store.meeting(u"Планёрка"_s, folder);
        for (const QString &name : tracks) {
            const QString path = store.recordingsRoot() + u'/' + folder + u'/' + name;
            const QStringList format = name.endsWith(u".m4a"_s) ? QStringList{u"-c:a"_s, u"aac"_s, u"-f"_s, u"ipod"_s}
                                                                 : QStringList{u"-c:a"_s, u"pcm_s16le"_s, u"-f"_s, u"caf"_s};
            EXPECT_TRUE(runTool(u"ffmpeg"_s, QStringList{u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                                          u"sine=frequency=440:sample_rate=48000:duration="_s
                                                              + QString::number(seconds)}
                                                 + format + QStringList{path}));
        }
        store.context().save();
        return meeting;
    }

};

} // namespace

TEST_F(AudioExportTest, EachKindOfMeetingExportsOverAnExistingFile)
{
    AppState &state = makeState();
    for (const QStringList &tracks : {QStringList{u"system.m4a"_s}, QStringList{u"mic.caf"_s},
                                      QStringList{u"mic.m4a"_s, u"system.m4a"_s}}) {
        SCOPED_TRACE(tracks.join(u',').toStdString());
        const Meeting meeting = meetingWith(tracks);
        const QString destination = store.outside() + u"/Планёрка.m4a"_s;
        AppStateStore::writeFile(destination, "старое");
        runSync(AudioExport::exportAudio(state, meeting, destination, interaction));
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
        EXPECT_NEAR(AudioFileReader::decodedDuration(destination), 2.0, 0.05);
        EXPECT_FALSE(state.exportingAudioMeetingID());
        EXPECT_TRUE(QDir(store.outside()).entryList({u".sayloom-*"_s}, QDir::AllEntries | QDir::Hidden).isEmpty());
    }
}

TEST_F(AudioExportTest, RefusalsAndFailuresLeaveTheDestinationAlone)
{
    AppState &state = makeState();
    const QString destination = store.outside() + u"/out.m4a"_s;
    AppStateStore::writeFile(destination, "старое");

    const Meeting empty = meetingWith({});
    runSync(AudioExport::exportAudio(state, empty, destination, interaction));
    EXPECT_EQ(alerts, QStringList{u"Не удалось выгрузить аудио: У этой встречи нет звуковых дорожек для выгрузки."_s});

    alerts.clear();
    const Meeting meeting = meetingWith({u"system.m4a"_s});
    state.registerOperation(OperationChannel::audioExport, OperationScope::meeting(empty.id()));
    runSync(AudioExport::exportAudio(state, meeting, destination, interaction));
    EXPECT_EQ(alerts, QStringList{u"Идёт выгрузка аудио"_s});
    state.releaseOperation(OperationChannel::audioExport);

    alerts.clear();
    // A folder that does not exist: nothing can be staged there.
    runSync(AudioExport::exportAudio(state, meeting, store.outside() + u"/нет-такой-папки/out.m4a"_s, interaction));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(u"Не удалось выгрузить аудио: "_s)) << alerts.first().toStdString();
    EXPECT_EQ(AppStateStore::readFile(destination), QByteArray("старое"));
    EXPECT_FALSE(state.exportingAudioMeetingID());
}

TEST_F(AudioExportTest, ACancelledExportEndsSilentlyWithoutAFile)
{
    AppState &state = makeState();
    const Meeting meeting = meetingWith({u"mic.caf"_s, u"system.m4a"_s}, 300.0);
    const QString destination = store.outside() + u"/long.m4a"_s;
    QCoro::Task<> task = AudioExport::exportAudio(state, meeting, destination, interaction);
    ASSERT_EQ(state.exportingAudioMeetingID(), meeting.id());
    state.cancelAudioExport();
    runSync(std::move(task), std::chrono::minutes(2));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(destination));
    EXPECT_FALSE(state.exportingAudioMeetingID());
    EXPECT_TRUE(QDir(store.outside()).entryList({u".sayloom-*"_s}, QDir::AllEntries | QDir::Hidden).isEmpty());
}
