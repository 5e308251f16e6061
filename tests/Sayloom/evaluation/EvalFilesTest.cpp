// The evaluation files: their exact bytes, what a read tells apart, what a write refuses, the
// span modes the span files carry and the scoring of cached spans against gold.

#include "entry/CommandLineOutput.h"
#include "evaluation/EvalFiles.h"
#include "evaluation/EvalHarness.h"
#include "evaluation/EvalNumbers.h"
#include "evaluation/SpanMode.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::EvalHarness;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

mode_t permissions(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// The exit status a writer ended the command with; none when it returned.
std::optional<int> exitOf(const std::function<void()> &write)
{
    try {
        write();
    } catch (const CommandExit &exit) {
        return exit.status;
    }
    return std::nullopt;
}

GoldMeeting sampleGold()
{
    GoldMeeting gold;
    gold.meetingID = u"3F2A9C1E-0000-4000-8000-000000000001"_s;
    gold.title = u"Планёрка"_s;
    gold.startedAt = *dateFromText(u"2025-03-04T09:15:00Z"_s);
    gold.duration = 600;
    gold.utterances = {{0.5, 2.25, u"Анна"_s, false, u"Привет"_s}, {3, 4, u"Я"_s, true, u"Да"_s}};
    return gold;
}

} // namespace

TEST(EvalFiles, WritesTheDocumentedBytes)
{
    QTemporaryDir dir;
    const QString spans = dir.filePath(u"eval/spans-a.json"_s);
    writeSpanCache({u"eval/spans-a.json"_s, {{1, 2.5, u"S1"_s, {0.45f, 1.0f}}}, u"fresh"_s}, spans);
    EXPECT_EQ(fileBytes(spans), QByteArray("{\n"
                                           "  \"registry\": \"fresh\",\n"
                                           "  \"source\": \"eval/spans-a.json\",\n"
                                           "  \"spans\": [\n"
                                           "    {\n"
                                           "      \"embedding\": [\n"
                                           "        0.45,\n"
                                           "        1.0\n"
                                           "      ],\n"
                                           "      \"end\": 2.5,\n"
                                           "      \"speakerId\": \"S1\",\n"
                                           "      \"start\": 1.0\n"
                                           "    }\n"
                                           "  ]\n"
                                           "}\n"));

    GoldMeeting gold = sampleGold();
    gold.utterances = {{0.5, 2.25, u"Анна/Борис"_s, false, u"Привет"_s}};
    const QString goldPath = dir.filePath(u"gold.json"_s);
    writeGold(gold, goldPath);
    EXPECT_EQ(QString::fromUtf8(fileBytes(goldPath)), u"{\n"
                                                       "  \"duration\": 600.0,\n"
                                                       "  \"meetingID\": \"3F2A9C1E-0000-4000-8000-000000000001\",\n"
                                                       "  \"startedAt\": \"2025-03-04T09:15:00Z\",\n"
                                                       "  \"title\": \"Планёрка\",\n"
                                                       "  \"utterances\": [\n"
                                                       "    {\n"
                                                       "      \"end\": 2.25,\n"
                                                       "      \"isLocalUser\": false,\n"
                                                       "      \"speaker\": \"Анна/Борис\",\n"
                                                       "      \"start\": 0.5,\n"
                                                       "      \"text\": \"Привет\"\n"
                                                       "    }\n"
                                                       "  ]\n"
                                                       "}\n"_s);
}

TEST(EvalFiles, RecordsReadBackAsWritten)
{
    QTemporaryDir dir;
    GoldMeeting gold = sampleGold();
    gold.audioFolder = u"2025-03-04 09-15"_s;
    writeGold(gold, dir.filePath(u"g.json"_s));
    EXPECT_EQ(readGold(dir.filePath(u"g.json"_s)).value, gold);

    const SpanCache untagged{u"/a/system.m4a"_s, {{0, 1, u"S1"_s, {}}, {1, 3, u"S2"_s, {0.1f, -2.5f}}}, std::nullopt};
    writeSpanCache(untagged, dir.filePath(u"s.json"_s));
    EXPECT_FALSE(fileBytes(dir.filePath(u"s.json"_s)).contains("registry"));
    EXPECT_EQ(readSpanCache(dir.filePath(u"s.json"_s)).value, untagged);

    const CorpusManifest manifest{{{u"3F2A9C1E-0000-4000-8000-000000000001"_s, u"3F2A9C1E"_s, u"Планёрка"_s,
                                    gold.startedAt, 600, 2, 10, true, 42}}};
    writeManifest(manifest, dir.filePath(u"m.json"_s));
    EXPECT_EQ(readManifest(dir.filePath(u"m.json"_s)).value, manifest);

    Scorecard scorecard;
    scorecard.meetings = 12;
    scorecard.recognitionDefault.threshold = 0.3f;
    scorecard.recognitionDefault.recall = 0.75;
    scorecard.recognitionSweep = {scorecard.recognitionDefault};
    scorecard.diarization = {11, 0.8, 0.7, 3, 1};
    writeScorecard(scorecard, dir.filePath(u"c.json"_s));
    EXPECT_EQ(readScorecard(dir.filePath(u"c.json"_s)).value, scorecard);
    EXPECT_TRUE(fileBytes(dir.filePath(u"c.json"_s)).contains("\"threshold\": 0.3\n"));

    for (const std::optional<double> merged : {std::optional<double>(), std::optional<double>(0.25)}) {
        ReplaySnapshot snapshot;
        snapshot.meetings = 3;
        snapshot.correctShare = 0.5;
        snapshot.mergedShare = merged;
        writeReplaySnapshot(snapshot, dir.filePath(u"r.json"_s));
        EXPECT_EQ(readReplaySnapshot(dir.filePath(u"r.json"_s)).value, snapshot);
        EXPECT_EQ(fileBytes(dir.filePath(u"r.json"_s)).contains("mergedShare"), merged.has_value());
    }
}

TEST(EvalFiles, ReadsTellAMissingFileFromAMalformedOne)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        std::optional<QByteArray> content; // none: no file
        bool missing;
    };
    const QList<Case> cases = {
        {"missing", std::nullopt, true},
        {"empty object", QByteArray("{}"), false},
        {"not JSON", QByteArray("gold"), false},
        {"date as a number",
         QByteArray(R"({"meetingID":"X","title":"t","startedAt":1700000000,"duration":1,"utterances":[]})"), false},
        {"local date without a zone",
         QByteArray(R"({"meetingID":"X","title":"t","startedAt":"2025-03-04T09:15:00","duration":1,"utterances":[]})"),
         false},
        {"a line without its flag",
         QByteArray(R"({"meetingID":"X","title":"t","startedAt":"2025-03-04T09:15:00Z","duration":1,)"
                    R"("utterances":[{"start":0,"end":1,"speaker":"?","text":""}]})"),
         false},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(u"eval/"_s + QString::fromLatin1(c.name) + u".json"_s);
        if (c.content) {
            ASSERT_TRUE(writeBytes(path, *c.content));
        }
        const ReadResult<GoldMeeting> read = readGold(path);
        EXPECT_FALSE(read.value.has_value()) << c.name;
        EXPECT_EQ(read.missing, c.missing) << c.name;
    }
    // A zone other than UTC is an instant all the same.
    EXPECT_EQ(dateFromText(u"2025-03-04T12:15:00+03:00"_s)->secondsSince1970(),
              dateFromText(u"2025-03-04T09:15:00Z"_s)->secondsSince1970());
    EXPECT_FALSE(dateFromText(u"2025-03-04T09:15:00.5Z"_s));
}

TEST(EvalFiles, WritesArePrivateReplaceAndRefuseWhatCannotBeWritten)
{
    QTemporaryDir dir;
    const QString deep = dir.filePath(u"eval/new/sub/file.json"_s);
    writeGold(sampleGold(), deep);
    EXPECT_EQ(permissions(dir.filePath(u"eval"_s)), 0700u);
    EXPECT_EQ(permissions(dir.filePath(u"eval/new/sub"_s)), 0700u);
    EXPECT_EQ(permissions(deep), 0600u);
    GoldMeeting other = sampleGold();
    other.title = u"Другая"_s;
    writeGold(other, deep);
    EXPECT_EQ(readGold(deep)->title, u"Другая"_s);
    EXPECT_EQ(QDir(dir.filePath(u"eval/new/sub"_s)).entryList(QDir::Files | QDir::Hidden), QStringList{u"file.json"_s});

    ASSERT_TRUE(writeBytes(dir.filePath(u"plain"_s), "x"));
    struct Refusal {
        const char *name;
        std::function<void()> write;
        QString path;
    };
    const QString underFile = dir.filePath(u"plain/out.json"_s);
    const QString nanPath = dir.filePath(u"nan.json"_s);
    const QString infinityPath = dir.filePath(u"inf.json"_s);
    const QList<Refusal> refusals = {
        {"parent is a file", [&] { writeGold(sampleGold(), underFile); }, underFile},
        {"NaN in a span",
         [&] { writeSpanCache({u"a"_s, {{0, std::nan(""), u"S"_s, {}}}, std::nullopt}, nanPath); }, nanPath},
        {"infinite embedding value",
         [&] {
             writeSpanCache({u"a"_s, {{0, 1, u"S"_s, {std::numeric_limits<float>::infinity()}}}, std::nullopt},
                            infinityPath);
         },
         infinityPath},
    };
    for (const Refusal &refusal : refusals) {
        EXPECT_EQ(exitOf(refusal.write), std::optional<int>(1)) << refusal.name;
        EXPECT_FALSE(QFileInfo::exists(refusal.path)) << refusal.name;
    }
    // A refused write leaves the file that was there.
    EXPECT_EQ(exitOf([&] { writeGold(GoldMeeting{u"X"_s, u"t"_s, Date(std::nan("")), 0, {}, {}}, deep); }),
              std::optional<int>(1));
    EXPECT_EQ(readGold(deep)->title, u"Другая"_s);
}

TEST(EvalFiles, NumbersInTheirShortestForm)
{
    const QList<std::pair<QString, QString>> cases = {
        {decimalText(3.0), u"3.0"_s},          {decimalText(0.75), u"0.75"_s},
        {decimalText(0.45f), u"0.45"_s},       {decimalText(1.0f), u"1.0"_s},
        {decimalText(-2.0), u"-2.0"_s},        {decimalText(0.1 + 0.2), u"0.30000000000000004"_s},
    };
    for (const auto &[written, expected] : cases)
        EXPECT_EQ(written, expected);
    EXPECT_EQ(float32Value(0.45f), 0.45);
}

TEST(SpanModes, TagsLabelsAndParsing)
{
    struct Case {
        std::optional<QString> tag;
        SpanMode mode;
    };
    const QList<Case> parsed = {
        {std::nullopt, SpanMode::carried()},
        {u"fresh"_s, SpanMode::fresh()},
        {u"Fresh"_s, SpanMode::carried()},
        {u"offline:"_s, SpanMode::offline(QString())},
        {u"offline:a:b"_s, SpanMode::carried()},
        {u"offline:abc+g1.0"_s, SpanMode::offline(u"abc+g1.0"_s)},
        {u"nemotron:p:w"_s, SpanMode::nemotron(u"p"_s, u"w"_s)},
        {u"nemotron:p"_s, SpanMode::carried()},
        {u"другое"_s, SpanMode::carried()},
    };
    for (const Case &c : parsed)
        EXPECT_EQ(SpanMode::parse(c.tag), c.mode) << c.tag.value_or(u"(none)"_s).toStdString();

    for (const SpanMode &mode : {SpanMode::carried(), SpanMode::fresh(), SpanMode::offline(u"r"_s),
                                 SpanMode::nemotron(u"p"_s, u"w"_s)})
        EXPECT_EQ(SpanMode::parse(mode.sourceTag()), mode) << mode.label().toStdString();
    EXPECT_FALSE(SpanMode::carried().sourceTag());

    EXPECT_EQ(SpanMode::nemotron(u"c128-split-w8a8"_s, u"ga-2026-09-23"_s).label(),
              u"Nemotron c128-split-w8a8, веса ga-2026-09-23"_s);
    EXPECT_EQ(SpanMode::offline(u"r+g1.0"_s).label(), u"офлайн community-1, модели r+g1.0"_s);
    EXPECT_EQ(SpanMode::carried().label(), u"pyannote, реестр переносился между встречами"_s);
    EXPECT_EQ(SpanMode::fresh().label(), u"pyannote, реестр сброшен перед каждой встречей"_s);

    EXPECT_EQ(fileSuffix(EvalDiarizer::pyannote), QString());
    EXPECT_EQ(fileSuffix(EvalDiarizer::nemotron), u"-nemotron"_s);
    EXPECT_EQ(fileSuffix(EvalDiarizer::offline), u"-offline"_s);
    EXPECT_EQ(SpanMode::requested(EvalDiarizer::pyannote, false), SpanMode::carried());
    EXPECT_EQ(SpanMode::requested(EvalDiarizer::pyannote, true), SpanMode::fresh());
    EXPECT_EQ(SpanMode::requested(EvalDiarizer::nemotron, true), SpanMode::nemotron(u"c128-split-w8a8"_s, u"ga-2026-09-23"_s));
}

TEST(SpanModes, OfflineRevisionComesFromTheMarker)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(SpanMode::revisionMarkerFileName);
    // The label records the factor the offline service applies to its embeddings (1.0).
    const QList<std::pair<std::optional<QByteArray>, QString>> cases = {
        {QByteArray("  abcdef0123456789\n"), u"abcdef012345+g1.0"_s},
        {QByteArray("abc"), u"abc+g1.0"_s},
        {QByteArray(" \n\t "), u"unknown+g1.0"_s},
        {std::nullopt, u"unknown+g1.0"_s},
    };
    for (const auto &[content, label] : cases) {
        QFile::remove(marker);
        if (content) {
            ASSERT_TRUE(writeBytes(marker, *content));
        }
        EXPECT_EQ(SpanMode::offlineOfFolder(dir.path()), SpanMode::offline(label));
    }
    EXPECT_EQ(SpanMode::offlineOfFolder(std::nullopt), SpanMode::offline(u"unknown+g1.0"_s));
}

TEST(SpanModes, TheFirstSpanFileDecidesTheFoldersDiarizer)
{
    QTemporaryDir dir;
    auto tagged = [&](const QString &name, const std::optional<QString> &tag) {
        writeSpanCache({u"/a"_s, {}, tag}, dir.filePath(name));
    };
    EXPECT_EQ(detectCorpusDiarizer(dir.filePath(u"missing"_s)), EvalDiarizer::pyannote);
    EXPECT_EQ(detectCorpusDiarizer(dir.path()), EvalDiarizer::pyannote);
    tagged(u"spans-b.json"_s, u"offline:x"_s);
    EXPECT_EQ(detectCorpusDiarizer(dir.path()), EvalDiarizer::offline);
    tagged(u"spans-a.json"_s, std::nullopt);
    EXPECT_EQ(detectCorpusDiarizer(dir.path()), EvalDiarizer::pyannote);
    ASSERT_TRUE(writeBytes(dir.filePath(u"spans-0.json"_s), "not json"));
    EXPECT_EQ(detectCorpusDiarizer(dir.path()), EvalDiarizer::pyannote);
    QTemporaryDir nemotron;
    writeSpanCache({u"/a"_s, {}, u"nemotron:p:w"_s}, nemotron.filePath(u"spans-x.json"_s));
    writeSpanCache({u"/a"_s, {}, u"offline:x"_s}, nemotron.filePath(u"gold-a.json"_s));
    EXPECT_EQ(detectCorpusDiarizer(nemotron.path()), EvalDiarizer::nemotron);
}

TEST(SpanModes, ReportNamesOneModeOrWarnsOfAMixture)
{
    const SpanMode carried = SpanMode::carried();
    const SpanMode fresh = SpanMode::fresh();
    EXPECT_FALSE(spanModesReport({}));
    EXPECT_EQ(spanModesReport({fresh, fresh}), u"Спаны: pyannote, реестр сброшен перед каждой встречей."_s);
    EXPECT_EQ(spanModesReport({carried, fresh, fresh}),
              u"⚠️ СМЕСЬ режимов диаризации: 1 — pyannote, реестр переносился между встречами; 2 — pyannote, реестр "
              u"сброшен перед каждой встречей. Цифры не сравнимы ни с одним снимком; пересобери спаны одним режимом."_s);
    QList<SpanMode> many(10, SpanMode::offline(u"a"_s));
    many += QList<SpanMode>(9, SpanMode::offline(u"b"_s));
    EXPECT_TRUE(spanModesReport(many)->startsWith(
        u"⚠️ СМЕСЬ режимов диаризации: 10 — офлайн community-1, модели a; 9 — офлайн community-1, модели b."_s));
}

TEST(EvalHarnessHelpers, TopScoredLabel)
{
    struct Case {
        QStringList labels;
        QHash<QString, double> scores;
        std::optional<QString> expected;
    };
    const QList<Case> cases = {
        {{}, {}, std::nullopt},
        {{u"b"_s}, {{u"b"_s, -1}}, u"b"_s},
        {{u"b"_s, u"a"_s}, {{u"a"_s, 2}, {u"b"_s, 2}}, u"a"_s},
        {{u"b"_s, u"a"_s}, {{u"b"_s, 1}}, u"b"_s},
        {{u"b"_s, u"a"_s, u"c"_s}, {}, u"a"_s},
        {{u"b"_s, u"a"_s, u"c"_s}, {{u"a"_s, -1}, {u"b"_s, -2}}, u"c"_s},
        // Unicode scalar order, not the alphabet: Ё (U+0401) comes before А (U+0410).
        {{u"Анна"_s, u"Ёлка"_s}, {}, u"Ёлка"_s},
    };
    for (const Case &c : cases) {
        // The answer does not depend on the order of the list.
        const QStringList reversed(c.labels.crbegin(), c.labels.crend());
        EXPECT_EQ(topScoredLabel(c.labels, c.scores), c.expected) << c.labels.join(u',').toStdString();
        EXPECT_EQ(topScoredLabel(reversed, c.scores), c.expected) << c.labels.join(u',').toStdString();
    }

    QMap<QString, VoiceTally> tallies;
    tallies[u"b"_s].secondsWithEmbedding = 2;
    tallies[u"a"_s].secondsWithEmbedding = 1;
    EXPECT_EQ(secondsWithEmbedding(tallies), (QList<double>{1, 2}));
}

TEST(EvalScoring, GoldCentroidsWeighSpansByDurationAndOverlap)
{
    GoldMeeting gold;
    gold.utterances = {{0, 10, u"Анна"_s, false, {}}, {10, 20, u"Борис"_s, false, {}}, {20, 30, u"Я"_s, true, {}}};
    // [0, 2] and [2, 6] both won by Анна: (2·(1,0) + 4·(0,1)) / 6.
    const QMap<QString, QList<float>> centroids = goldSpeakerCentroids(
        gold, {{0, 2, u"S1"_s, {1, 0}},
               {2, 6, u"S1"_s, {0, 1}},
               {21, 25, u"S2"_s, {5, 5}},  // only the owner's line: skipped
               {3, 3, u"S3"_s, {9, 9}},    // no duration: skipped
               {11, 12, u"S4"_s, {}}});    // no embedding: skipped
    ASSERT_EQ(centroids.keys(), QStringList{u"Анна"_s});
    EXPECT_FLOAT_EQ(centroids[u"Анна"_s][0], 2.0f / 6.0f);
    EXPECT_FLOAT_EQ(centroids[u"Анна"_s][1], 4.0f / 6.0f);

    // 1.5 s with Анна and 2.5 s with Борис: Борис; 2 s each: Анна, first in text order.
    EXPECT_EQ(goldSpeakerCentroids(gold, {{8.5, 12.5, u"S"_s, {1}}}).keys(), QStringList{u"Борис"_s});
    EXPECT_EQ(goldSpeakerCentroids(gold, {{8, 12, u"S"_s, {1}}}).keys(), QStringList{u"Анна"_s});
}

TEST(EvalScoring, ClusteringThresholdByTagAndSetting)
{
    struct Case {
        std::optional<QString> tag;
        bool tighter;
        float threshold;
    };
    const QList<Case> cases = {
        {u"nemotron:p:w"_s, true, 0.4f}, {u"nemotron:p:w"_s, false, 0.4f}, {std::nullopt, true, 0.34f},
        {std::nullopt, false, 0.4f},     {u"offline:r"_s, true, 0.34f},    {u"fresh"_s, false, 0.4f},
    };
    for (const Case &c : cases)
        EXPECT_EQ(clusteringThreshold(c.tag, {c.tighter, true}), c.threshold) << c.tag.value_or(u"-"_s).toStdString();

    // Two raw clusters of one voice merge; the report scores the far side only.
    GoldMeeting gold;
    gold.utterances = {{0, 4, u"Анна"_s, false, {}}, {4, 8, u"Борис"_s, false, {}}, {8, 12, u"Я"_s, true, {}}};
    const SpeakerEval::Report report = diarizationReport(
        gold, {{0, 2, u"S1"_s, {1, 0}}, {2, 4, u"S2"_s, {1, 0}}, {4, 8, u"S3"_s, {0, 1}}}, std::nullopt, {true, false});
    EXPECT_DOUBLE_EQ(report.referenceSpeechTime, 8.0);
    EXPECT_DOUBLE_EQ(report.correctTime, 8.0);
    EXPECT_EQ(report.hypClusterCount, 2);
}
