// Joining meetings' tracks on one timeline, measured by where the sound starts in the result.

#include "MediaTools.h"
#include "TestSupport.h"

#include "audio/AudioFileReader.h"
#include "meetingaudio/MeetingAudioConcatenator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

class ConcatenatorTest : public ::testing::Test {
public:
    QString path(const QString &name) const { return m_folder.filePath(name); }
    // `silence` seconds of silence, then a tone for the rest of `seconds`.
    QString track(const QString &name, double seconds, double silence = 0)
    {
        const QString file = path(name);
        EXPECT_TRUE(runTool(u"sox"_s, {u"-n"_s, u"-r"_s, u"48000"_s, u"-c"_s, u"1"_s, file, u"synth"_s,
                                       QString::number(seconds - silence), u"sine"_s, u"440"_s, u"vol"_s, u"0.5"_s,
                                       u"pad"_s, QString::number(silence), u"0"_s}));
        return file;
    }
    QString silent(const QString &name, double seconds)
    {
        const QString file = path(name);
        EXPECT_TRUE(runTool(u"sox"_s, {u"-n"_s, u"-r"_s, u"48000"_s, u"-c"_s, u"1"_s, file, u"trim"_s, u"0"_s,
                                       QString::number(seconds)}));
        return file;
    }

private:
    QTemporaryDir m_folder;
};

} // namespace

TEST_F(ConcatenatorTest, TheSecondMeetingStartsAtTheFirstOnesLengthOnBothTracks)
{
    // The first meeting's microphone is its longer track (6 s); its system track is silent and short.
    const MeetingAudioConcatenator::Fragment first{silent(u"a-mic.wav"_s, 6.0), silent(u"a-system.wav"_s, 4.0), 0};
    const MeetingAudioConcatenator::Fragment second{track(u"b-mic.wav"_s, 4.0), track(u"b-system.wav"_s, 3.0, 1.0), 0};
    std::vector<double> reports;
    const auto output = MeetingAudioConcatenator::concatenate({first, second}, path(u"out"_s),
                                                              [&reports](double fraction) { reports.push_back(fraction); });
    ASSERT_EQ(output.segmentLengths.size(), 2);
    EXPECT_NEAR(output.segmentLengths[0], 6.0, 1e-3);
    EXPECT_NEAR(output.segmentLengths[1], 4.0, 1e-3);
    EXPECT_NEAR(output.timelineTotal, 10.0, 1e-3);
    EXPECT_NEAR(output.micRealTotal, 10.0, 1e-3);
    EXPECT_NEAR(output.systemRealTotal, 7.0, 1e-3);
    ASSERT_TRUE(output.micURL && output.systemURL);
    EXPECT_NEAR(soundOnset(*output.micURL, 0), 6.0, 0.03);
    EXPECT_NEAR(soundOnset(*output.systemURL, 0), 7.0, 0.03);
    // Both tracks last the whole timeline, within one AAC frame.
    EXPECT_NEAR(AudioFileReader::decodedDuration(*output.micURL), 10.0, 0.03);
    EXPECT_NEAR(AudioFileReader::decodedDuration(*output.systemURL), 10.0, 0.03);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 1.0);
}

TEST_F(ConcatenatorTest, AFragmentsLengthIsItsAudioStreamsNotItsVideos)
{
    // Two seconds of sound inside six seconds of video.
    const QString clip = path(u"clip.mp4"_s);
    ASSERT_TRUE(runTool(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=64x48:rate=10:duration=6"_s,
                                      u"-f"_s, u"lavfi"_s, u"-i"_s, u"anullsrc=r=48000:cl=mono"_s, u"-t"_s, u"6"_s,
                                      u"-map"_s, u"0:v"_s, u"-map"_s, u"1:a"_s, u"-c:v"_s, u"mpeg4"_s, u"-c:a"_s, u"aac"_s,
                                      u"-af"_s, u"atrim=0:2"_s, clip}));
    EXPECT_NEAR(MeetingAudioConcatenator::realDuration(clip), 2.0, 0.05);
    const MeetingAudioConcatenator::Fragment first{std::nullopt, clip, 0};
    const MeetingAudioConcatenator::Fragment second{std::nullopt, track(u"b.wav"_s, 1.0), 0};
    const auto output = MeetingAudioConcatenator::concatenate({first, second}, path(u"out"_s));
    EXPECT_FALSE(output.micURL);
    EXPECT_NEAR(output.segmentLengths[0], 2.0, 0.05);
    EXPECT_NEAR(soundOnset(*output.systemURL, 0), output.segmentLengths[0], 0.03);
}

TEST_F(ConcatenatorTest, MissingTracksUseTheRecordedLengthAndNoAudioAtAllFails)
{
    const MeetingAudioConcatenator::Fragment lost{std::nullopt, path(u"gone.m4a"_s), 5.0};
    const MeetingAudioConcatenator::Fragment kept{track(u"mic.wav"_s, 2.0), std::nullopt, 0};
    const auto output = MeetingAudioConcatenator::concatenate({lost, kept}, path(u"out"_s));
    EXPECT_NEAR(output.segmentLengths[0], 5.0, 1e-9);
    EXPECT_NEAR(soundOnset(*output.micURL, 0), 5.0, 0.03);
    EXPECT_FALSE(output.systemURL);

    try {
        MeetingAudioConcatenator::concatenate({lost}, path(u"none"_s));
        FAIL() << "nothing to join";
    } catch (const ConcatError &error) {
        EXPECT_EQ(error.message(), u"Ни в одной встрече нет звуковых дорожек для объединения."_s);
    }
}
