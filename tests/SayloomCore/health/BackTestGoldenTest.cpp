// The back-test on a small gallery that holds one of each fault, against checked-in JSON: once in
// the gallery's order and once with the gallery permuted (only ties in the health list may move).

#include "HealthJson.h"
#include "ArchiveFixture.h"
#include "HealthFixtures.h"
#include "TestSupport.h"

#include "health/RecognitionHealthBundle.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::RecognitionHealth;
using sayloom::testing::fixedUuid;
using sayloom::testing::decliningJudge;
using sayloom::testing::voiceAt;
using sayloom::testing::HealthJson;

namespace {

QList<float> axis(int index)
{
    return voiceAt(0, index, (index + 1) % 8);
}

QUuid meeting(int n)
{
    return fixedUuid(n);
}

const QUuid anna = fixedUuid(1001), vera = fixedUuid(1002), dmitry = fixedUuid(1003), evgeny = fixedUuid(1004),
            zhanna = fixedUuid(1005), gleb = fixedUuid(1006), irina = fixedUuid(1007), stranger = fixedUuid(1099);

QList<EnrolledSpeaker> gallery()
{
    return {
        // A print of Вера's voice (meeting 3) got into Анна's set, after an empty print.
        {anna, u"Анна"_s, {{voiceAt(0), meeting(1)}, {voiceAt(3), meeting(2)}, {{}, meeting(9)}, {voiceAt(60), meeting(3)}}},
        {vera, u"Вера"_s, {{voiceAt(60), meeting(6)}}},
        {dmitry, u"Дмитрий"_s, {{axis(2), meeting(7)}, {axis(2), meeting(8)}}},
        {evgeny, u"Евгений"_s, {{axis(3), meeting(11)}, {axis(3), meeting(12)}}},
        // Two close voices.
        {zhanna, u"Жанна"_s, {{voiceAt(0, 4, 5), meeting(13)}, {voiceAt(0, 4, 5), meeting(14)}}},
        {gleb, u"Глеб"_s, {{voiceAt(30, 4, 5), meeting(15)}, {voiceAt(30, 4, 5), meeting(16)}}},
        // A print of the older stored form, without meeting.
        {irina, u"Ирина"_s, {{axis(6), std::nullopt}}},
    };
}

QList<Query> queries()
{
    Query judged{meeting(20), irina, axis(6), 120.0, RecognitionJudge::Stats{120.0, 12, 0.1}};
    return {
        {meeting(1), anna, voiceAt(0)},
        {meeting(6), vera, voiceAt(60)},            // won by Анна through the foreign print
        {meeting(7), dmitry, axis(2)},
        {meeting(10), dmitry, axis(3)},             // Евгений's voice under Дмитрий's name
        {meeting(11), evgeny, axis(3)},
        {meeting(13), zhanna, voiceAt(0, 4, 5)},
        {meeting(14), zhanna, voiceAt(26, 4, 5)},   // taken for Глеб
        {meeting(16), gleb, voiceAt(4, 4, 5)},      // taken for Жанна
        {meeting(17), irina, axis(6)},
        {meeting(18), irina, axis(6), 29.99},       // too little speech
        {meeting(19), irina, axis(6), 30.0},
        judged,                                     // the judge says no
        {meeting(21), stranger, voiceAt(10)},       // an unnamed voice, won by Анна
    };
}

QJsonObject run(const QList<EnrolledSpeaker> &enrolled)
{
    const Inputs inputs{queries(), enrolled, 14, 2};
    const RecognitionHealthBundle::Computed computed = RecognitionHealthBundle::build(inputs, decliningJudge(), 0.30f, 0.08f);
    HealthJson json(enrolled);
    json.name(stranger, u"незнакомец"_s);
    return {{"report", json.report(computed.report)}, {"impacts", json.impacts(computed.impacts)}};
}

QString goldenPath()
{
    return sayloom::testing::testDataPath(u"health/backtest-golden.json"_s);
}

QJsonObject golden()
{
    QFile file(goldenPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The health list ordered with its ties broken by name, for comparing runs over permuted galleries.
QJsonObject withHealthByName(QJsonObject result)
{
    QJsonObject report = result["report"].toObject();
    QJsonArray health = report["speakerHealth"].toArray();
    QList<QJsonValue> entries(health.begin(), health.end());
    std::stable_sort(entries.begin(), entries.end(), [](const QJsonValue &a, const QJsonValue &b) {
        const QJsonObject x = a.toObject(), y = b.toObject();
        if (x["falseClaims"].toInt() != y["falseClaims"].toInt())
            return x["falseClaims"].toInt() > y["falseClaims"].toInt();
        if (x["correct"].toInt() != y["correct"].toInt())
            return x["correct"].toInt() < y["correct"].toInt();
        return x["name"].toString() < y["name"].toString();
    });
    QJsonArray sorted;
    for (const QJsonValue &entry : entries)
        sorted.append(entry);
    report["speakerHealth"] = sorted;
    result["report"] = report;
    return result;
}

} // namespace

TEST(BackTestGolden, ReportAndImpactsMatchTheCheckedInFile)
{
    const QJsonObject result = run(gallery());
    if (qEnvironmentVariableIsSet("SAYLOOM_WRITE_GOLDEN")) {
        QFile file(goldenPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(result).toJson(QJsonDocument::Indented));
    }
    EXPECT_EQ(QJsonDocument(result).toJson().toStdString(), QJsonDocument(golden()).toJson().toStdString());
}

TEST(BackTestGolden, APermutedGalleryGivesTheSameDiagnoses)
{
    QList<EnrolledSpeaker> permuted = gallery();
    std::reverse(permuted.begin(), permuted.end());
    std::swap(permuted[1], permuted[4]);
    EXPECT_EQ(QJsonDocument(withHealthByName(run(permuted))).toJson().toStdString(),
              QJsonDocument(withHealthByName(golden())).toJson().toStdString());
}
