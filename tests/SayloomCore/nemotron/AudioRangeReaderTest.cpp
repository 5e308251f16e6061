#include "audio/AudioFileReader.h"
#include "audio/AudioTrackWriter.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <numbers>

using namespace sayloom;

namespace {

// A stereo AAC track at 48 kHz in one-second fragments; with `killed` the copy taken while the
// writer was still open (no end written, as after a crash).
QString writeTrack(const QTemporaryDir &dir, double seconds, bool killed)
{
    const QString path = dir.filePath(killed ? u"live.m4a"_qs : u"track.m4a"_qs);
    AudioTrackWriter writer(path, {48000, 2}, {48000, 2, 64000, 1.0});
    const auto frames = static_cast<std::int64_t>(seconds * 48000);
    std::vector<float> block(2 * 4800);
    for (std::int64_t at = 0; at < frames; at += 4800) {
        for (int i = 0; i < 4800; ++i) {
            const double t = double(at + i) / 48000;
            block[2 * i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440 * t));
            block[2 * i + 1] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 97 * t * (1 + t / 20)));
        }
        writer.write(block.data(), 4800);
    }
    if (!killed) {
        writer.finish();
        return path;
    }
    const QString copy = dir.filePath(u"killed.m4a"_qs);
    QFile::copy(path, copy);
    return copy;
}

} // namespace

// Ranges read one after another (and a range read on its own) are the whole read, sample for
// sample, on a resampled AAC track.
TEST(AudioRangeReader, ConsecutiveRangesAddUpToTheWholeRead)
{
    QTemporaryDir dir;
    const QString path = writeTrack(dir, 9.0, false);
    const std::vector<float> whole = AudioFileReader::readMonoSamples(path);
    ASSERT_GT(whole.size(), 8u * 16000);

    AudioRangeReader reader(path);
    std::vector<float> joined;
    for (double start = 0; start < 9.5; start += 2.5) {
        const std::vector<float> part = reader.read(start, start + 2.5);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, whole);

    // An earlier range after a later one starts over; a range on its own is the same slice.
    const std::vector<float> again = reader.read(1.25, 3.0);
    const std::vector<float> expected(whole.begin() + 20000, whole.begin() + 48000);
    EXPECT_EQ(again, expected);
    EXPECT_EQ(AudioFileReader::readMonoSamples(path, 1.25, 3.0), expected);
    // Past the end, empty and reversed ranges.
    EXPECT_TRUE(reader.read(20, 30).empty());
    EXPECT_TRUE(reader.read(3, 3).empty());
    EXPECT_TRUE(reader.read(3, 2).empty());
    EXPECT_TRUE(reader.read(std::nan(""), 2).empty());
    EXPECT_THROW(AudioRangeReader(dir.filePath(u"missing.m4a"_qs)), AudioFileError);
}

// A track whose header states no length (the fragmented file of a killed recording) is measured
// by decoding it, not taken as 0 s.
TEST(AudioRangeReader, DurationOfAKilledRecordingIsMeasured)
{
    QTemporaryDir dir;
    const QString finished = writeTrack(dir, 6.0, false);
    EXPECT_NEAR(AudioFileReader::duration(finished), 6.0, 0.1);
    const QString killed = writeTrack(dir, 6.0, true);
    const double measured = AudioFileReader::duration(killed);
    EXPECT_GT(measured, 3.0);
    EXPECT_NEAR(measured, AudioFileReader::decodedDuration(killed), 0.05);
}
