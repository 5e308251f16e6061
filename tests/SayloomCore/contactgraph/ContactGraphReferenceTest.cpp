#include "ContactGraphTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <random>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

// A plain Python re-implementation of the community and betweenness steps, written from their
// description, gives the same labels and bit-identical raw scores on a seeded archive of teams.
TEST(ContactGraphReference, PythonReimplementationAgrees)
{
    constexpr int peopleCount = 150;
    std::mt19937 random(31);
    std::uniform_real_distribution<double> unit(0, 1);
    QList<MeetingRecord> meetings;
    for (int m = 0; m < 900; ++m) {
        const int team = std::uniform_int_distribution<int>(0, 14)(random);
        const int known = std::uniform_int_distribution<int>(2, 8)(random);
        MeetingRecord meeting = meetingOf({}, 1'700'000'000 + m * 3600.0);
        QList<int> members;
        while (members.size() < known) {
            const int person = unit(random) < 0.85 ? team * 10 + std::uniform_int_distribution<int>(0, 9)(random)
                                                   : std::uniform_int_distribution<int>(0, peopleCount - 1)(random);
            if (!members.contains(person))
                members.append(person);
        }
        for (int person : members)
            meeting.contactIDs.append(personID(person));
        meeting.otherParticipantCount = known + (unit(random) < 0.3 ? 2 : 0);
        meetings.append(meeting);
    }
    const Result result = analyze(meetings, people(peopleCount), Filter(), Date(1'800'000'000));
    std::vector<Link> links;
    for (const Edge &e : result.edges)
        links.push_back({e.a, e.b, e.weight});
    const std::vector<int> labels = communities(peopleCount, links);
    const std::vector<double> raw = betweenness(peopleCount, result.edges);
    ASSERT_GT(*std::max_element(labels.begin(), labels.end()), 3);

    QTemporaryDir folder;
    QFile file(folder.filePath(u"archive.txt"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    {
        QTextStream out(&file);
        out << "people " << peopleCount << "\n";
        for (const Edge &e : result.edges)
            out << "edge " << e.a << ' ' << e.b << ' ' << QString::number(e.weight, 'g', 17) << "\n";
        for (int i = 0; i < peopleCount; ++i)
            out << "ours " << i << ' ' << labels[i] << ' ' << QString::number(raw[i], 'g', 17) << " 0\n";
    }
    file.close();

    QProcess python;
    python.start(u"python3"_s, {QStringLiteral(SAYLOOM_SOURCE_DIR) + u"/bench/contactgraph/contact_graph_peer.py"_s,
                                folder.filePath(u"archive.txt"_s), u"--reference-only"_s});
    ASSERT_TRUE(python.waitForFinished(120'000)) << "python3 did not finish";
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject figures = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    EXPECT_TRUE(figures.value(u"referenceCommunitiesEqual"_s).toBool());
    EXPECT_TRUE(figures.value(u"referenceBetweennessEqual"_s).toBool())
        << "largest difference " << figures.value(u"referenceBetweennessLargestDifference"_s).toDouble();
}
