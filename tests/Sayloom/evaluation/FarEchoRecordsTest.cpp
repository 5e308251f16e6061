// The far-echo scan's records, line encoding, envelope cache and the pieces of its analyses that
// work on hand-made envelopes.

#include "evaluation/FarEchoScanRunner.h"

#include "WavWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <numbers>

using namespace sayloom;
using namespace sayloom::FarEchoScanRunner;
using namespace Qt::StringLiterals;

namespace {

QByteArray utf8(const char *text)
{
    return QByteArray(text);
}

// A track whose frames are all quiet but `active`.
FarEcho::Track trackWith(qint64 frames, const std::vector<std::uint8_t> &active, const std::vector<float> &detrended)
{
    FarEcho::Track track;
    track.db.assign(size_t(frames), -70.0f);
    track.active = active;
    track.active.resize(size_t(frames), 0);
    track.detrended = detrended;
    track.detrended.resize(size_t(frames), 0.0f);
    return track;
}

// A pattern repeating every `period` frames.
std::vector<float> periodic(qint64 frames, qint64 period)
{
    std::vector<float> values(static_cast<size_t>(frames));
    for (qint64 i = 0; i < frames; ++i)
        values[size_t(i)] = float(std::sin(double((i % period) * (i % period)) * 0.7) * 10.0);
    return values;
}

} // namespace

TEST(FarEchoRecords, LinesEncodeInTableOrderWithEscapedSlashes)
{
    Line noAudioLine;
    noAudioLine.id = u"1A2B3C4D-0000"_s;
    noAudioLine.title = u"Планёрка \"Q3\""_s;
    noAudioLine.date = 1700000000.5;
    noAudioLine.error = noAudio;
    EXPECT_EQ(encode(noAudioLine),
              utf8("{\"id\":\"1A2B3C4D-0000\",\"title\":\"Планёрка \\\"Q3\\\"\",\"date\":1700000000.5,\"roster\":false,"
                   "\"votes\":0,\"strongWindows\":0,\"windows\":0,\"peaks\":[],\"utts\":[],\"error\":\"нет аудио\"}"));

    Line line;
    line.id = u"A"_s;
    line.title = u"a/b"_s;
    line.roster = true;
    line.lag = 0.42;
    line.votedLag = 0.42;
    line.gain = -15.5f;
    line.votes = 5;
    line.strongWindows = 6;
    line.windows = 9;
    line.peaks = {{10, 0.5, 0.42}};
    line.scoredLag = 0.42;
    line.utts = {{1, 2.5, 0.75f, 0.44, 1, -2.25f, true, u"S1"_s, std::nullopt, false, 0.3, u"привет"_s, u"да"_s},
                 {3, 4, 0.1f, 0.42, 0, -100.0f, false, {}, {}, {}, {}, u"x"_s, QString()}};
    // Never written: the self-echo result only rides along.
    line.selfLine = SelfLine{};
    EXPECT_EQ(encode(line),
              utf8("{\"id\":\"A\",\"title\":\"a\\/b\",\"roster\":true,\"lag\":0.42,\"votedLag\":0.42,\"gain\":-15.5,"
                   "\"votes\":5,\"strongWindows\":6,\"windows\":9,\"peaks\":[[10,0.5,0.42]],\"scoredLag\":0.42,"
                   "\"utts\":[{\"start\":1,\"end\":2.5,\"corr\":0.75,\"lag\":0.44,\"cover\":1,\"excess\":-2.25,"
                   "\"echo\":true,\"speaker\":\"S1\",\"named\":false,\"distance\":0.3,\"text\":\"привет\","
                   "\"owner\":\"да\"},{\"start\":3,\"end\":4,\"corr\":0.1,\"lag\":0.42,\"cover\":0,\"excess\":-100,"
                   "\"echo\":false,\"text\":\"x\",\"owner\":\"\"}]}"));

    SelfLine self;
    self.id = u"B"_s;
    self.title = u"t"_s;
    self.windows = 1;
    self.peaks = {{5, 0.5, 0.6, 0.25}};
    self.synth = {{u"0.3/-6"_s, {{5, 0.75, 0.3, 0.5}}}, {u"0.3/-12"_s, {}}};
    self.turns = {{u"12.3"_s, u"15.0"_s, u"?"_s}};
    EXPECT_EQ(encode(self),
              utf8("{\"id\":\"B\",\"title\":\"t\",\"roster\":false,\"windows\":1,\"peaks\":[[5,0.5,0.6,0.25]],"
                   "\"synth\":{\"0.3\\/-6\":[[5,0.75,0.3,0.5]],\"0.3\\/-12\":[]},\"turns\":[[\"12.3\",\"15.0\",\"?\"]]}"));
    SelfLine missing;
    missing.id = u"C"_s;
    missing.error = noAudio;
    EXPECT_EQ(encode(missing), utf8("{\"id\":\"C\",\"title\":\"\",\"roster\":false,\"windows\":0,\"peaks\":[],"
                                    "\"synth\":{},\"turns\":[],\"error\":\"нет аудио\"}"));

    // A number without a JSON form ends the scan.
    line.gain = std::numeric_limits<float>::infinity();
    EXPECT_THROW(encode(line), ScanError);
}

TEST(FarEchoRecords, ExportKeysAndTypes)
{
    const QList<MeetingDump> dumps = decodeExport(
        utf8("[{\"id\":\"X\",\"title\":\"T\",\"folder\":\"f\",\"roster\":true,\"extra\":1,"
             "\"mic\":[{\"start\":1,\"end\":2,\"text\":\"a\"}],"
             "\"system\":[{\"start\":3,\"end\":4.5,\"text\":\"b\",\"speaker\":\"S\",\"name\":\"Анна\",\"named\":true,"
             "\"distance\":0.25}]},"
             "{\"id\":\"Y\",\"title\":\"U\",\"folder\":\"g\",\"date\":12.5,\"roster\":false,\"mic\":[],"
             "\"system\":[{\"start\":0,\"end\":1,\"text\":\"c\",\"speaker\":null}]}]"));
    ASSERT_EQ(dumps.size(), 2);
    EXPECT_EQ(dumps[0], (MeetingDump{u"X"_s, u"T"_s, u"f"_s, std::nullopt, true, {{1, 2, u"a"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
                                     {{3, 4.5, u"b"_s, u"S"_s, u"Анна"_s, true, 0.25}}}));
    EXPECT_EQ(dumps[1].date, 12.5);
    EXPECT_EQ(dumps[1].system, (QList<Seg>{{0, 1, u"c"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt}}));

    const char *unreadable[] = {
        "{}",
        "not json",
        "[{\"id\":\"X\",\"title\":\"T\",\"folder\":\"f\",\"mic\":[],\"system\":[]}]",                     // no roster
        "[{\"id\":\"X\",\"title\":\"T\",\"folder\":\"f\",\"roster\":\"yes\",\"mic\":[],\"system\":[]}]",   // roster a text
        "[{\"id\":\"X\",\"title\":\"T\",\"folder\":\"f\",\"roster\":true,\"mic\":[{\"start\":1,\"end\":2}],\"system\":[]}]",
        "[{\"id\":1,\"title\":\"T\",\"folder\":\"f\",\"roster\":true,\"mic\":[],\"system\":[]}]",
        "[{\"id\":\"X\",\"title\":\"T\",\"folder\":\"f\",\"roster\":true,\"mic\":[],\"system\":[],\"date\":\"x\"}]",
    };
    for (const char *text : unreadable)
        EXPECT_THROW(decodeExport(utf8(text)), ScanError) << text;
    EXPECT_TRUE(decodeExport(utf8("[]")).isEmpty());
}

TEST(FarEchoRecords, ModeMedianLag)
{
    struct Case {
        QList<double> values;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{0.5}, 0.5},
        {{0.29, 0.31, 0.41, 0.43}, 0.31},      // bins 5, 5, 7, 7: the lower bin wins the tie
        {{0.43, 0.41, 0.40, 0.29}, 0.41},      // bin 7 holds three: its middle value
        {{0.60, 0.62, 0.58, 0.61}, 0.61},      // an even count: the upper middle value
        {{-0.03, 0.03, 0.2}, -0.03},           // −0.5 rounds away from zero to bin −1
    };
    for (const Case &c : cases)
        EXPECT_EQ(modeMedianLag(c.values, 0.06), c.expected);
}

TEST(FarEchoRecords, SyntheticCopiesAddInPower)
{
    std::vector<float> envelope(40, -100.0f);
    envelope[0] = 0.0f;
    const std::vector<float> early = addSyntheticEcho(envelope, 0.3, -6, 0.02);
    const std::vector<float> late = addSyntheticEcho(envelope, 0.6, -12, 0.02);
    ASSERT_EQ(early.size(), envelope.size());
    // k = 15 and 30 frames: the frames before the copy stay as they are; the spike's copy comes
    // back at its level, and the silent frames stay near silence.
    for (size_t i = 0; i < envelope.size(); ++i) {
        if (i < 15) {
            EXPECT_EQ(early[i], envelope[i]) << i;
        } else if (i != 15) {
            EXPECT_LT(early[i], -98.0f) << i;
        }
        if (i < 30) {
            EXPECT_EQ(late[i], envelope[i]) << i;
        } else if (i != 30) {
            EXPECT_LT(late[i], -98.0f) << i;
        }
    }
    EXPECT_NEAR(early[15], -6.0f, 0.01f);
    EXPECT_NEAR(late[30], -12.0f, 0.01f);
    // A loud frame keeps about its level.
    EXPECT_NEAR(addSyntheticEcho(std::vector<float>(20, -20.0f), 0.3, -18, 0.02)[16], -19.93f, 0.01f);
}

TEST(FarEchoRecords, SelfEchoWindowsNeedTheSystemAlone)
{
    // 575 frames: one window of 500 plus the largest delay of 75 at 0.02 s.
    const std::vector<float> pattern = periodic(575, 30);
    struct Case {
        qint64 systemActive;   // active frames of the system track at the window's start
        qint64 micActive;      // active microphone frames of the 575
        qint64 windows;
    };
    const Case cases[] = {
        {500, 28, 1},   // a share of 0.0487
        {500, 29, 0},   // 0.0504
        {200, 0, 1},
        {199, 0, 0},
    };
    for (const Case &c : cases) {
        const FarEcho::Track system = trackWith(575, std::vector<std::uint8_t>(size_t(c.systemActive), 1), pattern);
        const FarEcho::Track mic = trackWith(575, std::vector<std::uint8_t>(size_t(c.micActive), 1), {});
        const auto [rows, windows] = selfEchoScan(system, mic, FarEcho::Params{});
        EXPECT_EQ(windows, c.windows) << c.systemActive << " " << c.micActive;
        ASSERT_EQ(rows.size(), c.windows);
        if (!rows.isEmpty()) {
            EXPECT_EQ(rows[0][0], 0.0);
            EXPECT_NEAR(rows[0][1], 1.0, 1e-5);
            EXPECT_DOUBLE_EQ(rows[0][2], 0.6);   // the first of the repeats at 30 and 60 frames
            EXPECT_GT(rows[0][3], 0.5);
        }
    }
    // Shorter than one window plus the largest delay: nothing.
    const FarEcho::Track shortTrack = trackWith(574, std::vector<std::uint8_t>(574, 1), pattern);
    EXPECT_EQ(selfEchoScan(shortTrack, trackWith(574, {}, {}), FarEcho::Params{}).second, 0);
}

TEST(FarEchoRecords, ProgressLines)
{
    Line quiet;
    quiet.id = u"1A2B3C4D-5E6F"_s;
    quiet.error = noAudio;
    EXPECT_EQ(progressLine(3, 40, quiet, false), u"[3/40] 1A2B3C4D эха нет, эхо-реплик 0 ⚠️ нет аудио"_s);

    Line echo;
    echo.id = u"ABC"_s;
    echo.lag = 0.4234;
    echo.votes = 5;
    echo.strongWindows = 7;
    for (bool isEcho : {true, false, true}) {
        Utt utt;
        utt.echo = isEcho;
        echo.utts.append(utt);
    }
    EXPECT_EQ(progressLine(1, 2, echo, false), u"[1/2] ABC сдвиг 0.42 с (5/7 голосов), эхо-реплик 2"_s);

    Line self;
    self.id = u"1A2B3C4D-5E6F"_s;
    SelfLine counted;
    counted.id = self.id;
    counted.windows = 12;
    self.selfLine = counted;
    EXPECT_EQ(progressLine(2, 2, self, true), u"[2/2] 1A2B3C4D окон 12"_s);
    SelfLine missing;
    missing.id = self.id;
    missing.error = noAudio;
    self.selfLine = missing;
    EXPECT_EQ(progressLine(2, 2, self, true), u"[2/2] 1A2B3C4D окон 0 ⚠️ нет аудио"_s);
}

TEST(FarEchoRecords, SelectionByPrefixThenLimit)
{
    QList<MeetingDump> dumps;
    for (const char *id : {"1a2b-1", "1A2B-2", "FFFF-3", "1A2B-4"}) {
        MeetingDump dump;
        dump.id = QString::fromLatin1(id);
        dumps.append(dump);
    }
    const auto ids = [](const QList<MeetingDump> &selected) {
        QStringList result;
        for (const MeetingDump &dump : selected)
            result.append(dump.id);
        return result;
    };
    Options options;
    options.only = u"1a2b"_s;
    EXPECT_EQ(ids(selectMeetings(dumps, options)), (QStringList{u"1a2b-1"_s, u"1A2B-2"_s, u"1A2B-4"_s}));
    options.limit = 2;
    EXPECT_EQ(ids(selectMeetings(dumps, options)), (QStringList{u"1a2b-1"_s, u"1A2B-2"_s}));
    options.only.reset();
    options.limit = 0;
    EXPECT_TRUE(selectMeetings(dumps, options).isEmpty());
}

TEST(FarEchoRecords, EnvelopeCache)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString track = root.filePath(u"track.wav"_s);
    std::vector<float> samples(16000 * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * float(std::sin(2 * std::numbers::pi * 440 * double(i) / 16000)) * float(i > 16000);
    ASSERT_TRUE(sayloom::testing::writeMonoWav(track, samples));
    const QString cache = root.filePath(u"cache"_s);
    ASSERT_TRUE(QDir().mkpath(cache));
    const QString cacheFile = QDir(cache).filePath(u"m-mic.f32"_s);
    const FarEcho::Params params;

    // Without a cache folder nothing is written.
    const std::optional<std::vector<float>> decoded = loadTrackEnvelope(track, std::nullopt, u"m-mic"_s, params);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), 100u);
    EXPECT_TRUE(QDir(cache).isEmpty());

    // The first load decodes and caches, owner-only; the next one needs no track.
    EXPECT_EQ(loadTrackEnvelope(track, cache, u"m-mic"_s, params), decoded);
    ASSERT_TRUE(QFile::exists(cacheFile));
    EXPECT_EQ(QFile(cacheFile).permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_EQ(QFile(cacheFile).size(), 24 + 100 * 4);
    EXPECT_EQ(loadTrackEnvelope(std::nullopt, cache, u"m-mic"_s, params), decoded);
    EXPECT_EQ(QDir(cache).entryList(QDir::Files), QStringList{u"m-mic.f32"_s});   // no temporary left

    // Files that are not this cache's for this frame length are misses.
    FarEcho::Params otherFrame;
    otherFrame.frame = 0.04;
    EXPECT_EQ(loadTrackEnvelope(std::nullopt, cache, u"m-mic"_s, otherFrame), std::nullopt);
    const QByteArray good = envelopeCacheBytes(*decoded, 0.02);
    EXPECT_EQ(envelopeFromCache(good, 0.02), decoded);
    const QByteArray cases[] = {QByteArray(), good.left(10), good.left(good.size() - 2), good + "xxxx",
                                QByteArray(good).replace(0, 1, "X"), envelopeCacheBytes({}, 0.02)};
    for (const QByteArray &bytes : cases)
        EXPECT_EQ(envelopeFromCache(bytes, 0.02), std::nullopt) << bytes.size();

    // A damaged file is decoded again and rewritten.
    {
        QFile damaged(cacheFile);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("abc");
    }
    EXPECT_EQ(loadTrackEnvelope(track, cache, u"m-mic"_s, params), decoded);
    EXPECT_EQ(QFile(cacheFile).size(), 24 + 100 * 4);

    // No track, or one that does not decode: nothing, and nothing cached.
    EXPECT_EQ(loadTrackEnvelope(root.filePath(u"none.wav"_s), cache, u"n-mic"_s, params), std::nullopt);
    const QString broken = root.filePath(u"broken.m4a"_s);
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not audio at all");
    }
    EXPECT_EQ(loadTrackEnvelope(broken, cache, u"b-mic"_s, params), std::nullopt);
    EXPECT_EQ(QDir(cache).entryList(QDir::Files), QStringList{u"m-mic.f32"_s});
}

TEST(FarEchoRecords, FoldersOutsideTheRootHaveNoAudio)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir().mkpath(root.filePath(u"Recordings/inner"_s)));
    std::vector<float> samples(16000 * 2, 0.1f);
    for (const char *name : {"outside/mic.m4a", "outside/system.m4a"}) {
        ASSERT_TRUE(QDir().mkpath(root.filePath(u"outside"_s)));
        ASSERT_TRUE(sayloom::testing::writeMonoWav(root.filePath(QString::fromLatin1(name)), samples));
    }
    const QString cache = root.filePath(u"cache"_s);
    ASSERT_TRUE(QDir().mkpath(cache));
    const QString recordings = root.filePath(u"Recordings"_s);
    for (const QString &folder : {u"../outside"_s, u"inner/../../outside"_s, u".."_s, QString(), u"."_s}) {
        MeetingDump dump;
        dump.id = u"X"_s;
        dump.folder = folder;
        const Line line = analyzeMeeting(dump, recordings, cache, FarEcho::Params{});
        EXPECT_EQ(line.error, noAudio) << folder.toStdString();
        const Line self = analyzeSelfEcho(dump, recordings, cache, FarEcho::Params{});
        ASSERT_TRUE(self.selfLine);
        EXPECT_EQ(self.selfLine->error, noAudio);
    }
    EXPECT_TRUE(QDir(cache).isEmpty());
}
