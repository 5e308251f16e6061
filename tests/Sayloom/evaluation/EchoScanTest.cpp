// The echo scan's summary and explanations on hand-made exports and on a generated meeting whose
// other side leaks into the microphone.

#include "evaluation/EchoScanRunner.h"

#include "EchoMeeting.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace sayloom;
using namespace sayloom::EchoScanRunner;
using namespace Qt::StringLiterals;

namespace {

// Distinct long words: "бабаба", "бабаве", …
QString longWord(int n)
{
    static const QStringList syllables{u"ба"_s, u"ве"_s, u"ги"_s, u"до"_s, u"жу"_s,
                                       u"за"_s, u"ки"_s, u"ло"_s, u"му"_s, u"ны"_s};
    return syllables[(n / 100) % 10] + syllables[(n / 10) % 10] + syllables[n % 10];
}

// The other side says one long word every 2.4 s for `seconds`; the owner repeats the words whose
// indices `repeated` lists, at the same moment, each as a line of its own.
MeetingDump meeting(const QString &id, double seconds, const QList<int> &repeated, int firstWord = 0)
{
    MeetingDump dump{id, u"Встреча "_s + id, {}, {}};
    for (int k = 0; 2.4 * k + 1 <= seconds; ++k)
        dump.system.append({2.4 * k, 2.4 * k + 1, longWord(firstWord + k)});
    for (int k : repeated)
        dump.mic.append({2.4 * k, 2.4 * k + 1, longWord(firstWord + k)});
    return dump;
}

QString scanText(const QList<MeetingDump> &dumps, const std::optional<QString> &explain = std::nullopt)
{
    QString text;
    scan(dumps, 30, explain, 240, 0.2, -0.15, [&](const QString &line) { text += line; });
    return text;
}

QList<int> range(int from, int to, int step = 1)
{
    QList<int> values;
    for (int k = from; k < to; k += step)
        values.append(k);
    return values;
}

} // namespace

TEST(EchoScan, EmptyExport)
{
    EXPECT_EQ(scanText({}), u"Встреч: 0; окон по 4 мин: 0, с достаточной уликой (≥30 длинных слов собеседников): 0\n"
                            u"Макс. доля повторов по встрече: <2% — 0, 2–5% — 0, 5–10% — 0, 10–20% — 0, ≥20% — 0; "
                            u"без улики — 0\n"
                            u"Порог 20%: сработало окон — 0\n"
                            u"Самые «эховые» окна:\n"
                            u"Слов «Я» в архиве: 0. С гейтом чистка снимает 0 (0.000%) — только в сработавших окнах; "
                            u"без гейта сняла бы ещё 0 (0.00%) вне их.\n"_s);
}

TEST(EchoScan, BucketsTopWindowsAndTies)
{
    // Windows of 100 probes: shares 0.01 and 0.06 → the 5–10% bucket.
    const MeetingDump low = meeting(u"AAAAAAAA-1"_s, 480, {3, 120, 130, 140, 150, 160, 170});
    // Two windows of 0.06: equal to the first meeting's second window, which stays ahead.
    const MeetingDump tie = meeting(u"BBBBBBBB-2"_s, 480, {10, 20, 30, 40, 50, 60, 110, 125, 135, 145, 155, 165}, 300);
    // Fewer than 30 probes: no evidence.
    const MeetingDump thin = meeting(u"CCCCCCCC-3"_s, 60, {1, 2, 3}, 600);
    const QString text = scanText({low, tie, thin});
    const QStringList lines = text.split(u'\n');
    ASSERT_GE(lines.size(), 9) << text.toStdString();
    EXPECT_EQ(lines[0], u"Встреч: 3; окон по 4 мин: 5, с достаточной уликой (≥30 длинных слов собеседников): 4"_s);
    EXPECT_EQ(lines[1], u"Макс. доля повторов по встрече: <2% — 0, 2–5% — 0, 5–10% — 2, 10–20% — 0, ≥20% — 0; "
                        u"без улики — 1"_s);
    EXPECT_EQ(lines[2], u"Порог 20%: сработало окон — 0"_s);
    EXPECT_EQ(lines[3], u"Самые «эховые» окна:"_s);
    EXPECT_EQ(lines[4], u"  AAAAAAAA    4–  8 мин  доля   6.0%  (6 из 100)  Встреча AAAAAAAA-1"_s);
    EXPECT_EQ(lines[5], u"  BBBBBBBB    0–  4 мин  доля   6.0%  (6 из 100)  Встреча BBBBBBBB-2"_s);
    EXPECT_EQ(lines[6], u"  BBBBBBBB    4–  8 мин  доля   6.0%  (6 из 100)  Встреча BBBBBBBB-2"_s);
    EXPECT_EQ(lines[7], u"  AAAAAAAA    0–  4 мин  доля   1.0%  (1 из 100)  Встреча AAAAAAAA-1"_s);
    EXPECT_TRUE(lines[8].startsWith(u"Слов «Я» в архиве: 22."_s)) << lines[8].toStdString();
}

TEST(EchoScan, TriggeredWindowsAndExplanations)
{
    // The owner repeats 30 of the 100 words of the first window: it triggers.
    MeetingDump echo = meeting(u"1a2b3c4d-echo"_s, 480, range(0, 90, 3));
    // An owner's line that repeats three words and adds two of its own.
    echo.mic.append({2.4 * 95, 2.4 * 98, longWord(95) + u' ' + longWord(96) + u' ' + longWord(97)
                                             + u" собственные слова"_s});
    // A line that ends where the triggered window begins is outside it.
    echo.mic.prepend({-3, 0, u"раньше"_s});
    const QString text = scanText({echo});
    EXPECT_TRUE(text.contains(u"  сдвиг 1a2b3c4d: +0.0 с\n"_s)) << text.toStdString();
    // 30 repeated words and two of the trimmed line: 32 of the window's 100.
    EXPECT_TRUE(text.contains(u"Порог 20%: сработало окон — 1\n  1a2b3c4d    0–  4 мин  доля  32.0%  (32 из 100)"_s))
        << text.toStdString();

    // Explanations match upper-cased and without hyphens on both sides.
    for (const QString &prefix : {u"1A2B-3C"_s, u"1a2b3c4d"_s, u"1A2B3C4DECHO"_s}) {
        const QString explained = scanText({echo}, prefix);
        const QStringList lines = explained.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty()) << prefix.toStdString();
        EXPECT_EQ(lines[0], u"== Встреча 1a2b3c4d-echo  (сдвиг 0.0 с, сработало окон 1 из 2)"_s);
        EXPECT_EQ(lines[1], u"  -3.0   Я            раньше"_s);
        EXPECT_EQ(lines[2], u"   0.0   собеседник  бабаба"_s);
        EXPECT_EQ(lines[3], u"   0.0 ✗ Я (убрано)   бабаба"_s);
        EXPECT_TRUE(explained.contains(u" ✂ Я (обрезано) "_s + longWord(95)) && explained.contains(u"  →  "_s))
            << explained.toStdString();
    }
    EXPECT_EQ(scanText({echo}, u"FFFF"_s), u"Встреча с id-префиксом FFFF не найдена в экспорте.\n"_s);
    EXPECT_TRUE(matchesPrefix(u"1a2b3c4d-0000"_s, u"1A2B-3C"_s));
    EXPECT_FALSE(matchesPrefix(u"1a2b3c4d-0000"_s, u"1A2C"_s));
}

TEST(EchoScan, ExportDecoding)
{
    EXPECT_EQ(decodeExport("[]").size(), 0);
    const QList<MeetingDump> dumps =
        decodeExport(R"([{"id":"X","title":"T","extra":1,"mic":[{"start":1,"end":2,"text":"a"}],"system":[]}])");
    ASSERT_EQ(dumps.size(), 1);
    EXPECT_EQ(dumps[0].mic.size(), 1);
    for (const char *bad : {"{}", "[{\"id\":\"X\",\"title\":\"T\",\"mic\":[]}]",
                            "[{\"id\":\"X\",\"title\":\"T\",\"mic\":[{\"start\":\"1\",\"end\":2,\"text\":\"a\"}],\"system\":[]}]"})
        EXPECT_THROW(decodeExport(bad), ScanError) << bad;
}

TEST(EchoScan, TheGeneratedLeakIsFlagged)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    sayloom::testing::EchoMeetingSpec spec;
    spec.seconds = 480;
    spec.leak = sayloom::testing::EchoMeetingSpec::Echo{-18, 0.1, 240, 480};
    const sayloom::testing::EchoMeetingScript script = sayloom::testing::writeEchoMeeting(folder.filePath(u"leak"_s), spec);
    ASSERT_FALSE(script.leakedLines.isEmpty());
    const QString exportFile = folder.filePath(u"export.json"_s);
    sayloom::testing::writeExport(exportFile, {sayloom::testing::echoScanExportEntry(script, u"5E5E5E5E-LEAK"_s, u"Утечка"_s)});
    const std::optional<QByteArray> bytes = [&]() -> std::optional<QByteArray> {
        QFile file(exportFile);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }();
    ASSERT_TRUE(bytes);
    const QString text = scanText(decodeExport(*bytes));
    EXPECT_TRUE(text.contains(u"Порог 20%: сработало окон — 1\n  5E5E5E5E    4–  8 мин"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"  сдвиг 5E5E5E5E: +0.1 с\n"_s)) << text.toStdString();
}
