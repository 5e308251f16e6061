// The far-echo scan's analyses and run on generated two-track meetings: the owner's voice coming
// back in the system track, a far side that copies itself, and a meeting in headphones.

#include "evaluation/FarEchoScanRunner.h"

#include "EchoMeeting.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>

using namespace sayloom;
using namespace sayloom::FarEchoScanRunner;
using namespace Qt::StringLiterals;
using sayloom::testing::runSync;
using sayloom::testing::EchoMeetingScript;
using sayloom::testing::EchoMeetingSpec;

namespace {

class FarEchoMeetings : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root = new QTemporaryDir;
        ASSERT_TRUE(root->isValid());
        const auto make = [](const QString &name, EchoMeetingSpec spec) {
            const EchoMeetingScript script = sayloom::testing::writeEchoMeeting(recordings() + u'/' + name, spec);
            ASSERT_FALSE(script.micPath.isEmpty()) << name.toStdString();
            dumps.insert(name, decodeExport(QJsonDocument(QJsonArray{sayloom::testing::farEchoExportEntry(
                                                               script, name.toUpper() + u"-ID"_s, name, name)})
                                                .toJson())
                                   .first());
            scripts.insert(name, script);
        };
        EchoMeetingSpec returned;
        returned.seconds = 90;
        returned.returned = EchoMeetingSpec::Echo{-15, 0.42, 0, 90};
        make(u"returned"_s, returned);
        EchoMeetingSpec loud = returned;
        loud.returned->gainDB = -3;
        loud.seed = 2;
        make(u"loud"_s, loud);
        EchoMeetingSpec headphones;
        headphones.seconds = 90;
        headphones.seed = 3;
        make(u"headphones"_s, headphones);
        EchoMeetingSpec self;
        self.seconds = 60;
        self.seed = 4;
        self.selfCopy = EchoMeetingSpec::Echo{-12, 0.6, 0, 60};
        make(u"selfcopy"_s, self);
        // The same monologue with its copy far below the noise floor: nothing to find.
        EchoMeetingSpec clean = self;
        clean.selfCopy->gainDB = -150;
        make(u"monologue"_s, clean);
    }

    static void TearDownTestSuite()
    {
        delete root;
        root = nullptr;
        dumps.clear();
        scripts.clear();
    }

    static QString recordings() { return root->filePath(u"Recordings"_s); }

    static Line analyze(const QString &name) { return analyzeMeeting(dumps.value(name), recordings(), {}, {}); }

    static QTemporaryDir *root;
    static QHash<QString, MeetingDump> dumps;
    static QHash<QString, EchoMeetingScript> scripts;
};

QTemporaryDir *FarEchoMeetings::root = nullptr;
QHash<QString, MeetingDump> FarEchoMeetings::dumps;
QHash<QString, EchoMeetingScript> FarEchoMeetings::scripts;

bool isReturnedLine(const Utt &utt, const EchoMeetingScript &script)
{
    return std::any_of(script.returnedLines.cbegin(), script.returnedLines.cend(),
                       [&](const TranscriptSegment &line) { return line.start == utt.start; });
}

// The rows whose delay is within 0.04 s of `delay`.
qsizetype rowsNear(const QList<SelfPeak> &rows, double delay)
{
    return std::count_if(rows.cbegin(), rows.cend(), [&](const SelfPeak &row) { return std::abs(row[2] - delay) <= 0.04; });
}

QList<SelfPeak> synth(const SelfLine &line, const QString &key)
{
    for (const auto &[name, rows] : line.synth)
        if (name == key)
            return rows;
    ADD_FAILURE() << "no synthetic test " << key.toStdString();
    return {};
}

QStringList sortedLines(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith('\n'));
    QStringList lines = QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

} // namespace

TEST_F(FarEchoMeetings, TheReturnedVoiceIsFoundWithItsDelay)
{
    const Line line = analyze(u"returned"_s);
    EXPECT_FALSE(line.error);
    ASSERT_TRUE(line.lag) << progressLine(1, 1, line, false).toStdString();
    EXPECT_NEAR(*line.lag, 0.42, 0.04);
    EXPECT_EQ(line.votedLag, line.lag);
    EXPECT_EQ(line.scoredLag, line.lag);
    ASSERT_TRUE(line.gain);
    EXPECT_LT(*line.gain, -6.0f);
    EXPECT_GE(line.votes, 4);
    const EchoMeetingScript &script = scripts.value(u"returned"_s);
    ASSERT_EQ(line.utts.size(), script.others.size() + script.returnedLines.size());
    qsizetype returnedEchoes = 0;
    for (const Utt &utt : line.utts) {
        if (isReturnedLine(utt, script)) {
            returnedEchoes += utt.echo ? 1 : 0;
        } else {
            EXPECT_FALSE(utt.echo) << utt.start << " " << utt.text.toStdString();
        }
    }
    EXPECT_GE(returnedEchoes, script.returnedLines.size() * 3 / 4);
    // The owner's words around a returned line are its own text.
    for (const Utt &utt : line.utts) {
        if (isReturnedLine(utt, script)) {
            EXPECT_TRUE(utt.owner.contains(utt.text)) << utt.owner.toStdString();
        }
    }
}

TEST_F(FarEchoMeetings, ALoudCopyIsVotedButNotAccepted)
{
    const Line line = analyze(u"loud"_s);
    EXPECT_FALSE(line.lag);
    ASSERT_TRUE(line.votedLag);
    EXPECT_NEAR(*line.votedLag, 0.42, 0.04);
    ASSERT_TRUE(line.gain);
    EXPECT_GT(*line.gain, -6.0f);
    EXPECT_EQ(line.scoredLag, line.votedLag);
    EXPECT_FALSE(line.utts.isEmpty());
    for (const Utt &utt : line.utts)
        EXPECT_FALSE(utt.echo);
    EXPECT_TRUE(progressLine(1, 1, line, false).contains(u"эха нет, эхо-реплик 0"_s));
}

TEST_F(FarEchoMeetings, HeadphonesGiveNoVote)
{
    const Line line = analyze(u"headphones"_s);
    EXPECT_FALSE(line.error);
    EXPECT_FALSE(line.votedLag);
    EXPECT_FALSE(line.lag);
    EXPECT_EQ(line.votes, 0);
    for (const Utt &utt : line.utts)
        EXPECT_FALSE(utt.echo);
}

TEST_F(FarEchoMeetings, TheSelfCopyShowsItsDelay)
{
    const Line copied = analyzeSelfEcho(dumps.value(u"selfcopy"_s), recordings(), {}, {});
    ASSERT_TRUE(copied.selfLine);
    const SelfLine &self = *copied.selfLine;
    EXPECT_FALSE(self.error);
    ASSERT_GT(self.windows, 0);
    EXPECT_EQ(self.peaks.size(), self.windows);
    EXPECT_GE(rowsNear(self.peaks, 0.6), self.peaks.size() * 3 / 4);
    QStringList keys;
    for (const auto &[name, rows] : self.synth)
        keys.append(name);
    EXPECT_EQ(keys, (QStringList{u"0.3/-6"_s, u"0.3/-12"_s, u"0.3/-18"_s, u"0.6/-6"_s, u"0.6/-12"_s, u"0.6/-18"_s}));
    EXPECT_EQ(self.turns.size(), dumps.value(u"selfcopy"_s).system.size());
    EXPECT_EQ(self.turns.first()[2], u"?"_s);

    const Line clean = analyzeSelfEcho(dumps.value(u"monologue"_s), recordings(), {}, {});
    ASSERT_TRUE(clean.selfLine);
    ASSERT_GT(clean.selfLine->windows, 0);
    // Speech has rhythms of its own, so some windows peak near 0.6 s by themselves, but far fewer.
    EXPECT_LE(rowsNear(clean.selfLine->peaks, 0.6) * 2, clean.selfLine->peaks.size());
    // The synthetic copies of the same meeting are found where they were put.
    const QList<SelfPeak> early = synth(*clean.selfLine, u"0.3/-6"_s);
    EXPECT_GE(rowsNear(early, 0.3), early.size() * 3 / 4);
    const QList<SelfPeak> late = synth(*clean.selfLine, u"0.6/-6"_s);
    EXPECT_GE(rowsNear(late, 0.6), late.size() * 3 / 4);

    // The owner talking in every window leaves nothing to examine.
    const Line talking = analyzeSelfEcho(dumps.value(u"headphones"_s), recordings(), {}, {});
    ASSERT_TRUE(talking.selfLine);
    EXPECT_EQ(talking.selfLine->windows, 0);
    EXPECT_EQ(talking.selfLine->synth.size(), 6);
    for (const auto &[name, rows] : talking.selfLine->synth)
        EXPECT_TRUE(rows.isEmpty()) << name.toStdString();
}

TEST_F(FarEchoMeetings, RunWritesOneLinePerMeetingAndReusesTheCache)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // A copy of two meetings, so that their tracks can be taken away for the second run.
    const QString scratch = work.filePath(u"Recordings"_s);
    for (const QString &name : {u"returned"_s, u"headphones"_s}) {
        ASSERT_TRUE(QDir().mkpath(scratch + u'/' + name));
        for (const QString &track : {u"mic.m4a"_s, u"system.m4a"_s})
            ASSERT_TRUE(QFile::copy(recordings() + u'/' + name + u'/' + track, scratch + u'/' + name + u'/' + track));
    }
    MeetingDump gone = dumps.value(u"headphones"_s);
    gone.id = u"GONE-ID"_s;
    gone.folder = u"gone"_s;
    MeetingDump twice = dumps.value(u"returned"_s);
    twice.id = u"TWICE-ID"_s;
    const QString exportFile = work.filePath(u"export.json"_s);
    {
        // The export, as the outside tool writes it.
        QFile file(exportFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QJsonArray entries;
        for (const QString &name : {u"returned"_s, u"headphones"_s})
            entries.append(sayloom::testing::farEchoExportEntry(scripts.value(name), name.toUpper() + u"-ID"_s, name, name));
        QJsonObject goneEntry = sayloom::testing::farEchoExportEntry(scripts.value(u"headphones"_s), gone.id, gone.title, gone.folder);
        entries.append(goneEntry);
        entries.append(sayloom::testing::farEchoExportEntry(scripts.value(u"returned"_s), twice.id, twice.title, twice.folder));
        file.write(QJsonDocument(entries).toJson());
    }
    Options options;
    options.exportFile = exportFile;
    options.output = work.filePath(u"out.jsonl"_s);
    options.jobs = 2;
    options.cache = work.filePath(u"cache/far"_s);
    runSync(run(options, scratch));
    const QStringList first = sortedLines(options.output);
    ASSERT_EQ(first.size(), 4);
    QStringList ids;
    for (const QString &text : first) {
        const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
        ASSERT_FALSE(object.isEmpty()) << text.toStdString();
        ids.append(object.value(u"id"_s).toString());
        if (object.value(u"id"_s) == u"GONE-ID"_s)
            EXPECT_EQ(object.value(u"error"_s).toString(), noAudio);
        else
            EXPECT_FALSE(object.contains(u"error"_s));
    }
    ids.sort();
    EXPECT_EQ(ids, (QStringList{u"GONE-ID"_s, u"HEADPHONES-ID"_s, u"RETURNED-ID"_s, u"TWICE-ID"_s}));
    EXPECT_EQ(QFile(options.output).permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_EQ(QFile(*options.cache).permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_EQ(QDir(*options.cache).entryList(QDir::Files),
              (QStringList{u"headphones-mic.f32"_s, u"headphones-system.f32"_s, u"returned-mic.f32"_s,
                           u"returned-system.f32"_s}));

    // The second run decodes nothing: the tracks are gone and the lines are the same.
    for (const QString &name : {u"returned"_s, u"headphones"_s})
        ASSERT_TRUE(QDir(scratch + u'/' + name).removeRecursively());
    runSync(run(options, scratch));
    EXPECT_EQ(sortedLines(options.output), first);

    // Self-echo mode writes self lines only.
    options.selfEcho = true;
    options.only = u"returned"_s;
    runSync(run(options, scratch));
    const QStringList self = sortedLines(options.output);
    ASSERT_EQ(self.size(), 1);
    const QJsonObject object = QJsonDocument::fromJson(self.first().toUtf8()).object();
    EXPECT_TRUE(object.contains(u"synth"_s));
    EXPECT_FALSE(object.contains(u"utts"_s));
}

TEST_F(FarEchoMeetings, RunFailures)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString exportFile = work.filePath(u"export.json"_s);
    {
        QFile file(exportFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[]");
    }
    Options options;
    options.exportFile = exportFile;
    options.output = work.filePath(u"out.jsonl"_s);
    // An empty selection leaves an empty file.
    runSync(run(options, recordings()));
    EXPECT_TRUE(QFile::exists(options.output));
    EXPECT_EQ(QFile(options.output).size(), 0);

    options.output = work.filePath(u"missing-folder/out.jsonl"_s);
    EXPECT_THROW(runSync(run(options, recordings())), ScanError);
    options.output = work.filePath(u"out.jsonl"_s);
    options.exportFile = work.filePath(u"none.json"_s);
    EXPECT_THROW(runSync(run(options, recordings())), ScanError);

    // Every line write is checked.
    {
        QFile file(exportFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonArray{sayloom::testing::farEchoExportEntry(scripts.value(u"headphones"_s), u"H"_s,
                                                                         u"h"_s, u"headphones"_s)})
                       .toJson());
    }
    options.exportFile = exportFile;
    options.output = u"/dev/full"_s;
    EXPECT_THROW(runSync(run(options, recordings())), ScanError);
}
