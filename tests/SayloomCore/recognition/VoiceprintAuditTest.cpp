#include "recognition/VoiceEmbedding.h"
#include "recognition/VoiceprintAudit.h"
#include "records/Records.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include "RecognitionFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

#include <bit>
#include <cmath>

using namespace sayloom;
using namespace sayloom::VoiceprintAudit;
using namespace Qt::StringLiterals;
using sayloom::testing::angleForDistance;
using sayloom::testing::axisVector;
using sayloom::testing::numberedUuid;
using sayloom::testing::direction;
using Vector = QList<float>;

namespace {

Voiceprint print(const Vector &embedding, std::optional<QUuid> meeting = std::nullopt)
{
    return {embedding, meeting};
}

Report audit(const QList<SpeakerPrints> &speakers)
{
    return auditGallery(speakers);
}

// Two prints whose float distance is exactly the one asked for (one of the distances below). A
// distance of 1 - q with q in [0.5, 1) is a multiple of 2^-24, so 0.4f itself is out of reach:
// the levels of 0.4 are tested with the levels moved onto a reachable distance instead.
QList<Voiceprint> pairAt(float distance)
{
    const std::pair<float, std::pair<quint32, quint32>> known[] = {
        {0.39f, {0x3f1c28f6, 0x3f4adad2}},
        {0.45f, {0x3f0ccccd, 0x3f55cd5a}},
        {0.5f, {0x3f000000, 0x3f5db3d7}},
        {0.51f, {0x3efae148, 0x3f5f2934}},
    };
    for (const auto &[value, components] : known) {
        if (value != distance)
            continue;
        Vector second(8, 0.0f);
        second[0] = std::bit_cast<float>(components.first);
        second[1] = std::bit_cast<float>(components.second);
        return {print(axisVector(), numberedUuid(100)), print(second, numberedUuid(101))};
    }
    ADD_FAILURE() << "no pair at " << distance;
    return {};
}

} // namespace

TEST(VoiceprintAudit, EmptyAndPrintlessPeople)
{
    EXPECT_TRUE(audit({}).isClean());
    const Report report = audit({{numberedUuid(1), u"Пустой"_s, {print({}), print({})}},
                                 {numberedUuid(2), u"Без"_s, {}},
                                 {numberedUuid(3), u"Один"_s, {print(axisVector())}}});
    EXPECT_EQ(report.noPrint, (QList<SpeakerRef>{{numberedUuid(1), u"Пустой"_s}, {numberedUuid(2), u"Без"_s}}));
    EXPECT_TRUE(report.incoherences.isEmpty());
    EXPECT_TRUE(report.proximities.isEmpty());
    EXPECT_FALSE(report.isClean());
    EXPECT_EQ(severityFromRawValue(2), Severity::critical);
    EXPECT_EQ(severityFromRawValue(3), std::nullopt);
    EXPECT_EQ(severityFromRawValue(-1), std::nullopt);
}

TEST(VoiceprintAudit, SetSeverityBoundaries)
{
    struct Row {
        float maxPairwise;
        std::optional<Severity> severity;
    };
    const Row rows[] = {{0.39f, std::nullopt}, {0.45f, Severity::warning}, {0.5f, Severity::critical}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.maxPairwise);
        const QList<Voiceprint> prints = pairAt(row.maxPairwise);
        ASSERT_EQ(VoiceEmbedding::distance(prints[0].embedding, prints[1].embedding), row.maxPairwise);
        const Report report = audit({{numberedUuid(1), u"Анна"_s, prints}});
        if (!row.severity) {
            EXPECT_TRUE(report.incoherences.isEmpty());
            continue;
        }
        ASSERT_EQ(report.incoherences.size(), 1);
        const Incoherence &set = report.incoherences[0];
        EXPECT_EQ(set.severity, *row.severity);
        EXPECT_EQ(set.maxPairwise, row.maxPairwise);
        // Both prints have the same mean: the first is the outlier.
        ASSERT_TRUE(set.outlier.has_value());
        EXPECT_EQ(set.outlier->index, 0);
        EXPECT_EQ(set.outlier->meetingID, numberedUuid(100));
        EXPECT_EQ(set.outlier->meanDistance, row.maxPairwise);
        // Nobody else: a mean at 0.5 is junk (tested for a look-alike first), below it variation.
        EXPECT_EQ(set.outlierKind, row.maxPairwise >= 0.5f ? OutlierKind::junk() : OutlierKind::variation());
    }

    // The warning level is a bound from below: a set exactly at it is listed, just under it not.
    const QList<SpeakerPrints> anna{{numberedUuid(1), u"Анна"_s, pairAt(0.45f)}};
    EXPECT_EQ(run(anna, 0.45f, 0.5f, 0.4f, 0.5f).incoherences.size(), 1);
    EXPECT_TRUE(run(anna, std::nextafter(0.45f, 1.0f), 0.5f, 0.4f, 0.5f).incoherences.isEmpty());
    EXPECT_EQ(run(anna, 0.4f, 0.45f, 0.4f, 0.5f).incoherences[0].severity, Severity::critical);
}

TEST(VoiceprintAudit, OutlierKinds)
{
    // Anna's third print lies on Boris's axis; Anna's other two prints lie on her own.
    const Vector annaVoice = axisVector(8, 0);
    const Vector borisVoice = axisVector(8, 1);
    const QList<Voiceprint> anna{print(annaVoice, numberedUuid(10)), print(annaVoice, numberedUuid(11)), print(borisVoice)};
    const Report soundsLike = audit({{numberedUuid(1), u"Анна"_s, anna}, {numberedUuid(2), u"Борис"_s, {print(borisVoice)}}});
    ASSERT_EQ(soundsLike.incoherences.size(), 1);
    const Incoherence &set = soundsLike.incoherences[0];
    EXPECT_EQ(set.severity, Severity::critical);
    EXPECT_EQ(set.outlier, (Outlier{2, std::nullopt, 1.0f}));
    EXPECT_EQ(set.outlierKind, OutlierKind::soundsLike(numberedUuid(2), u"Борис"_s, 0.0f));
    EXPECT_EQ(set.key(), u"inc:00000000-0000-0000-0000-000000000001:legacy"_s);

    // Boris's centroid exactly at the look-alike level from the outlier still qualifies.
    const Vector outlier = pairAt(0.45f)[1].embedding;
    QList<Voiceprint> spread{print(axisVector(8, 2)), print(axisVector(8, 2)), print(outlier, numberedUuid(12))};
    // Anna's two axis-2 prints are orthogonal to the outlier: mean distance 1.
    const QList<SpeakerPrints> pair{{numberedUuid(1), u"Анна"_s, spread}, {numberedUuid(2), u"Борис"_s, {print(axisVector())}}};
    const Report atLimit = run(pair, 0.4f, 0.5f, 0.45f, 0.5f);
    ASSERT_EQ(atLimit.incoherences.size(), 1);
    EXPECT_EQ(atLimit.incoherences[0].outlierKind, OutlierKind::soundsLike(numberedUuid(2), u"Борис"_s, 0.45f));
    EXPECT_EQ(run(pair, 0.4f, 0.5f, std::nextafter(0.45f, 0.0f), 0.5f).incoherences[0].outlierKind,
              OutlierKind::junk());
    EXPECT_EQ(atLimit.incoherences[0].key(),
              u"inc:00000000-0000-0000-0000-000000000001:00000000-0000-0000-0000-000000000012"_s);
    const Report beyond =
        audit({{numberedUuid(1), u"Анна"_s, spread}, {numberedUuid(2), u"Борис"_s, {print(axisVector(8, 3))}}});
    EXPECT_EQ(beyond.incoherences[0].outlierKind, OutlierKind::junk());

    // A nearest distance equal to the outlier's mean distance is junk (a look-alike level of 0.6
    // lets the distance of 0.5 be considered at all).
    const QList<Voiceprint> half = pairAt(0.5f);
    const Report equal =
        run({{numberedUuid(1), u"Анна"_s, half}, {numberedUuid(2), u"Борис"_s, {print(half[1].embedding)}}}, 0.4f, 0.5f, 0.6f, 0.7f);
    // Print 0 is the outlier (ties go to the lower index); Boris lies 0.5 from it.
    EXPECT_EQ(equal.incoherences[0].outlierKind, OutlierKind::junk());
}

TEST(VoiceprintAudit, IncomparablePrintsAreSkipped)
{
    const Report report = audit({{numberedUuid(1), u"Анна"_s, {print({1, 0}), print({0, 1, 0}), print({0, 0, 0, 1})}}});
    EXPECT_TRUE(report.incoherences.isEmpty());
    EXPECT_TRUE(report.isClean());
}

TEST(VoiceprintAudit, ProximityBoundariesAndKeys)
{
    struct Row {
        float centroidDistance;
        std::optional<Severity> severity;
    };
    const Row rows[] = {{0.39f, Severity::critical}, {0.45f, Severity::warning}, {0.5f, Severity::warning},
                        {0.51f, std::nullopt}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.centroidDistance);
        const QList<Voiceprint> pair = pairAt(row.centroidDistance);
        const Report report = audit({{numberedUuid(7), u"Вера"_s, {pair[0]}}, {numberedUuid(3), u"Глеб"_s, {pair[1]}}});
        if (!row.severity) {
            EXPECT_TRUE(report.proximities.isEmpty());
            continue;
        }
        ASSERT_EQ(report.proximities.size(), 1);
        const Proximity &found = report.proximities[0];
        EXPECT_EQ(found.severity, *row.severity);
        EXPECT_EQ(found.aName, u"Вера"_s);
        EXPECT_EQ(found.centroidDistance, row.centroidDistance);
        EXPECT_EQ(found.minDistance, row.centroidDistance);
        EXPECT_EQ(found.aMeetingID, numberedUuid(100));
        EXPECT_EQ(found.bMeetingID, numberedUuid(101));
        EXPECT_EQ(found.key(), u"prox:00000000-0000-0000-0000-000000000003:00000000-0000-0000-0000-000000000007"_s);
        // Swapped input: a and b swap, the key stays.
        const Report swapped = audit({{numberedUuid(3), u"Глеб"_s, {pair[1]}}, {numberedUuid(7), u"Вера"_s, {pair[0]}}});
        EXPECT_EQ(swapped.proximities[0].aName, u"Глеб"_s);
        EXPECT_EQ(swapped.proximities[0].key(), found.key());
    }

    // The critical level is a bound from above: a pair exactly at it is critical.
    const QList<Voiceprint> pair = pairAt(0.45f);
    const QList<SpeakerPrints> two{{numberedUuid(1), u"А"_s, {pair[0]}}, {numberedUuid(2), u"Б"_s, {pair[1]}}};
    EXPECT_EQ(run(two, 0.4f, 0.5f, 0.45f, 0.5f).proximities[0].severity, Severity::critical);
    EXPECT_EQ(run(two, 0.4f, 0.5f, std::nextafter(0.45f, 0.0f), 0.5f).proximities[0].severity, Severity::warning);

    // Closest prints tie: the first pair met gives the meeting ids.
    const Vector v = axisVector();
    const Report tie = audit({{numberedUuid(1), u"А"_s, {print(v, numberedUuid(20)), print(v, numberedUuid(21))}},
                              {numberedUuid(2), u"Б"_s, {print(v, numberedUuid(30)), print(v, numberedUuid(31))}}});
    ASSERT_EQ(tie.proximities.size(), 1);
    EXPECT_EQ(tie.proximities[0].aMeetingID, numberedUuid(20));
    EXPECT_EQ(tie.proximities[0].bMeetingID, numberedUuid(30));
}

TEST(VoiceprintAudit, OrderOfFindings)
{
    // Sets: warning 0.45 (Анна), critical 0.6 (Борис), critical 0.55 (Вера), warning 0.45 (Глеб).
    auto setAt = [](double distance, int axis) {
        return QList<Voiceprint>{print(direction(0, 8, axis)),
                                 print(direction(angleForDistance(distance), 8, axis))};
    };
    QList<SpeakerPrints> people{
        {numberedUuid(1), u"Анна"_s, setAt(0.45, 1)},
        {numberedUuid(2), u"Борис"_s, setAt(0.6, 1)},
        {numberedUuid(3), u"Вера"_s, setAt(0.55, 1)},
        {numberedUuid(4), u"Глеб"_s, setAt(0.45, 1)},
    };
    const Report report = run(people, 0.4f, 0.5f, 0.4f, 0.5f);
    QStringList order;
    for (const Incoherence &set : report.incoherences)
        order.append(set.name);
    EXPECT_EQ(order, (QStringList{u"Борис"_s, u"Вера"_s, u"Анна"_s, u"Глеб"_s}));
    // Every pair shares the same two directions: equal centroid distances keep input order.
    QStringList pairs;
    for (const Proximity &pair : report.proximities)
        pairs.append(pair.aName + u'-' + pair.bName);
    ASSERT_FALSE(pairs.isEmpty());
    for (qsizetype i = 1; i < report.proximities.size(); ++i) {
        const Proximity &before = report.proximities[i - 1];
        const Proximity &after = report.proximities[i];
        EXPECT_TRUE(before.severity > after.severity
                    || (before.severity == after.severity && before.centroidDistance <= after.centroidDistance))
            << pairs.join(u' ').toStdString();
    }
}

TEST(VoiceprintAudit, NamedSpeakersOfAStore)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"default.store"_s);
    std::shared_ptr<ModelContainer> container = ModelContainer::open(ArchiveSchema::schema(), path);
    ModelContext &context = container->mainContext();
    auto add = [&context](const QString &name, bool isNamed, bool isLocalUser, const QList<Vector> &prints) {
        Speaker speaker(QUuid::createUuid(), name, std::nullopt, std::nullopt, isNamed, isLocalUser);
        QList<Voiceprint> list;
        for (const Vector &vector : prints)
            list.append({vector, std::nullopt});
        speaker.setVoiceprints(list);
        context.insert(speaker);
    };
    add(u"Анна"_s, true, false, {axisVector(8, 0)});
    add(u"Борис"_s, true, false, {});
    add(u"Олег"_s, true, true, {axisVector(8, 1)});
    add(u"Собеседник 2"_s, false, false, {axisVector(8, 2)});
    context.save();

    QStringList names;
    for (const SpeakerPrints &person : namedSpeakerPrints(context))
        names.append(person.name);
    names.sort();
    EXPECT_EQ(names, (QStringList{u"Анна"_s, u"Борис"_s}));
    EXPECT_EQ(auditNamedSpeakers(context).noPrint.size(), 1);

    // The people can no longer be read: the checked fetch throws, the gallery audit reads none.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "DROP TABLE ZSPEAKER", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_THROW(namedSpeakerPrints(context), Error);
    EXPECT_TRUE(auditNamedSpeakers(context).isClean());
}
