#include "JournalSupport.h"

#include "foundation/UuidText.h"
#include "recognition/MatchRejection.h"

#include <limits>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;
using namespace sayloom::TalkHintJournal;

namespace {

const QUuid meetingID = *uuidFromText(u"6F1C2A7E-3B44-4C1D-9E0A-5A2B7C8D9E01");
const QUuid voiceID = *uuidFromText(u"0B2D4F60-8A1C-4E3B-9D57-2C6E8F0A1B3D");
const QUuid targetID = *uuidFromText(u"7E9A1C3B-5D2F-4A6E-8B0C-1D3F5A7C9E2B");

Date at(const char *text)
{
    return *Date::fromIso8601(QString::fromLatin1(text));
}

Line snapshotExample()
{
    VoiceDecision decision;
    decision.verdict = u"tooFar"_s;
    decision.candidate = u"Участник Б"_s;
    decision.distance = double(0.412f);
    VoiceSnap voice;
    voice.speaker = voiceID;
    voice.name = u"Собеседник 2"_s;
    voice.speech = 24.4;
    voice.spans = {{3.2, 9.8}, {15.1, 30.4}, {61.7, 64.2}};
    voice.voice = {decision};
    voice.talkSolo = 21.5;
    voice.talkNames = {{u"Участник Б"_s, 20.1}};
    voice.hint = HintSnap{u"nameUnnamed"_s, u"Участник Б"_s, 0.935, 20.1};
    Snapshot snapshot;
    snapshot.service = u"ktalk"_s;
    snapshot.variant = u"ktalk-desktop/2026-11"_s;
    snapshot.participants = {{u"Участник А"_s, true, 412.5}, {u"Участник Б"_s, false, 388.1}};
    snapshot.voices = {voice};
    snapshot.relabels = QList<RelabelSnap>{{61.7, 64.2, voiceID, u"Собеседник 2"_s, false, targetID, 0.9}};
    Line line;
    line.type = u"snapshot"_s;
    line.at = at("2026-03-14T09:26:53Z");
    line.meeting = meetingID;
    line.snapshot = snapshot;
    return line;
}

Line clickExample()
{
    Line line;
    line.type = u"click"_s;
    line.at = at("2026-03-14T09:31:02Z");
    line.meeting = meetingID;
    line.click = Click{u"accept"_s, voiceID, u"Собеседник 2"_s, u"Участник Б"_s, u"nameUnnamed"_s, u"linked"_s};
    return line;
}

Line redistributionExample()
{
    Line line;
    line.type = u"redistribute"_s;
    line.at = at("2026-03-14T09:40:17Z");
    line.meeting = meetingID;
    line.redistribution = Redistribution{
        u"Участник В"_s,
        {{80.2, 88.4, u"Участник Б"_s, 0.95, TalkLineOutcome::followed, u"Участник Б"_s, u"Участник Б"_s, u"Участник Б"_s},
         {90.6, 95, {}, {}, {}, {}, u"оставить"_s, u"оставить"_s}}};
    return line;
}

const QByteArray snapshotText =
    R"({"at":"2026-03-14T09:26:53Z","meeting":"6F1C2A7E-3B44-4C1D-9E0A-5A2B7C8D9E01","snapshot":{"participants":[{"activeSeconds":412.5,"local":true,"name":"Участник А"},{"activeSeconds":388.1,"local":false,"name":"Участник Б"}],"relabels":[{"end":64.2,"from":"0B2D4F60-8A1C-4E3B-9D57-2C6E8F0A1B3D","fromName":"Собеседник 2","fromNamed":false,"share":0.9,"start":61.7,"to":"7E9A1C3B-5D2F-4A6E-8B0C-1D3F5A7C9E2B"}],"reprocess":false,"service":"ktalk","variant":"ktalk-desktop/2026-11","voices":[{"hint":{"kind":"nameUnnamed","seconds":20.1,"share":0.935,"suggested":"Участник Б"},"isNamed":false,"name":"Собеседник 2","spans":[[3.2,9.8],[15.1,30.4],[61.7,64.2]],"speaker":"0B2D4F60-8A1C-4E3B-9D57-2C6E8F0A1B3D","speech":24.4,"talkNames":[{"name":"Участник Б","seconds":20.1}],"talkSolo":21.5,"voice":[{"candidate":"Участник Б","distance":0.41200000047683716,"learned":false,"verdict":"tooFar"}]}]},"type":"snapshot","v":1})";
const QByteArray clickText =
    R"({"at":"2026-03-14T09:31:02Z","click":{"action":"accept","kind":"nameUnnamed","result":"linked","speaker":"0B2D4F60-8A1C-4E3B-9D57-2C6E8F0A1B3D","suggested":"Участник Б","voiceName":"Собеседник 2"},"meeting":"6F1C2A7E-3B44-4C1D-9E0A-5A2B7C8D9E01","type":"click","v":1})";
const QByteArray redistributionText =
    R"({"at":"2026-03-14T09:40:17Z","meeting":"6F1C2A7E-3B44-4C1D-9E0A-5A2B7C8D9E01","redistribution":{"lines":[{"end":88.4,"final":"Участник Б","proposed":"Участник Б","start":80.2,"talkName":"Участник Б","talkOutcome":"followed","talkShare":0.95,"voice":"Участник Б"},{"end":95,"final":"оставить","proposed":"оставить","start":90.6}],"phantom":"Участник В"},"type":"redistribute","v":1})";

} // namespace

class JournalFormat : public JournalFolder {};

TEST_F(JournalFormat, TheThreeExampleLinesAreWrittenByteForByteAndReadBackEqual)
{
    const QList<Line> lines = {snapshotExample(), clickExample(), redistributionExample()};
    EXPECT_EQ(encoded(lines[0]), snapshotText + '\n');
    EXPECT_EQ(encoded(lines[1]), clickText + '\n');
    EXPECT_EQ(encoded(lines[2]), redistributionText + '\n');
    for (const Line &line : lines)
        append(line, path);
    EXPECT_EQ(bytes(), snapshotText + '\n' + clickText + '\n' + redistributionText + '\n');
    EXPECT_EQ(read(path), lines);
    // The same record twice: two identical lines.
    EXPECT_EQ(encoded(lines[0]), encoded(snapshotExample()));
}

TEST_F(JournalFormat, OptionalsAreLeftOutAndTextsEscaped)
{
    struct Case {
        const char *what;
        Line line;
        QByteArray expected;
    };
    Line bare = clickLine(meetingID, u"dismiss"_s);
    bare.click->result = u"3"_s;
    Line noName = snapshotExample();
    noName.snapshot->participants = {{std::nullopt, false, 0}};
    noName.snapshot->voices = {};
    noName.snapshot->relabels = QList<RelabelSnap>{};   // empty: no key at all
    noName.snapshot->variant.reset();
    Line quoted = clickLine(meetingID, u"createdConfirm"_s);
    quoted.click->result = u"Анна \"Аня\" Шум\n/Б"_s;
    Line fraction = clickLine(meetingID, u"ack"_s);
    fraction.at = Date::fromSecondsSince1970(at("2026-03-14T09:26:53Z").secondsSince1970() + 0.9);
    const QList<Case> cases = {
        {"a click without a hint", bare,
         R"({"at":"2026-03-14T09:31:02Z","click":{"action":"dismiss","result":"3"},"meeting":"6F1C2A7E-3B44-4C1D-9E0A-5A2B7C8D9E01","type":"click","v":1})"},
        {"a participant without a name, no relabels", noName,
         R"({"at":"2026-03-14T09:26:53Z","meeting":"6F1C2A7E-3B44-4C1D-9E0A-5A2B7C8D9E01","snapshot":{"participants":[{"activeSeconds":0,"local":false}],"reprocess":false,"service":"ktalk","voices":[]},"type":"snapshot","v":1})"},
        {"a quotation mark, a line break and a solidus", quoted,
         R"({"at":"2026-03-14T09:31:02Z","click":{"action":"createdConfirm","result":"Анна \"Аня\" Шум\n/Б"},"meeting":"6F1C2A7E-3B44-4C1D-9E0A-5A2B7C8D9E01","type":"click","v":1})"},
        {"a fraction of a second dropped", fraction,
         R"({"at":"2026-03-14T09:26:53Z","click":{"action":"ack"},"meeting":"6F1C2A7E-3B44-4C1D-9E0A-5A2B7C8D9E01","type":"click","v":1})"},
    };
    const QByteArray marker = meetingMarkers({meetingID}).value(0);
    EXPECT_EQ(marker, R"("meeting":"6F1C2A7E-3B44-4C1D-9E0A-5A2B7C8D9E01")");
    for (const Case &c : cases) {
        const QByteArray line = encoded(c.line);
        EXPECT_EQ(line, c.expected + '\n') << c.what;
        EXPECT_EQ(line.count(marker), 1) << c.what;
        EXPECT_EQ(line.count('\n'), 1) << c.what;
    }
}

TEST_F(JournalFormat, ANonFiniteOptionalNumberIsLeftOutAndARequiredOneDropsTheLine)
{
    // Voices of different lengths are at an infinite distance: the decision keeps its other fields.
    Line line = snapshotExample();
    line.snapshot->voices[0].voice[0].distance = std::numeric_limits<double>::infinity();
    line.snapshot->voices[0].voice[0].runnerUpDistance = std::numeric_limits<double>::quiet_NaN();
    const QByteArray text = encoded(line);
    EXPECT_TRUE(text.contains(R"("voice":[{"candidate":"Участник Б","learned":false,"verdict":"tooFar"}])")) << text.constData();

    Line badRequired = snapshotExample();
    badRequired.snapshot->voices[0].speech = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(encodeLine(badRequired));
    append(badRequired, path);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(JournalFormat, ReadingChecksTypesStrictly)
{
    const QByteArray good = clickText;
    struct Case {
        const char *what;
        QByteArray line;
        bool read;
    };
    QByteArray lowerCase = good;
    lowerCase.replace("6F1C2A7E-3B44-4C1D-9E0A-5A2B7C8D9E01", "6f1c2a7e-3b44-4c1d-9e0a-5a2b7c8d9e01");
    QByteArray extra = good;
    extra.replace(R"("v":1)", R"("v":7,"later":{"x":[1]})");
    const QList<Case> cases = {
        {"the example", good, true},
        {"lower-case ids", lowerCase, true},
        {"unknown keys and another version", extra, true},
        {"a fraction of a second", QByteArray(good).replace("09:31:02Z", "09:31:02.5Z"), false},
        {"a fractional version", QByteArray(good).replace(R"("v":1)", R"("v":1.5)"), false},
        {"a version as text", QByteArray(good).replace(R"("v":1)", R"("v":"1")"), false},
        {"no action", QByteArray(good).replace(R"("action":"accept",)", ""), false},
        {"a null action", QByteArray(good).replace(R"("action":"accept")", R"("action":null)"), false},
        {"a null result is absent", QByteArray(good).replace(R"("result":"linked")", R"("result":null)"), true},
        {"not a UUID", QByteArray(good).replace("0B2D4F60-8A1C", "0B2D4F60-8A1X"), false},
        {"a cut line", good.left(good.size() / 2), false},
        {"an array", "[1,2]", false},
        {"another outcome", QByteArray(redistributionText).replace("followed", "ignored"), false},
        {"a number as text", QByteArray(redistributionText).replace("0.95", "\"0.95\""), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeLine(c.line).has_value(), c.read) << c.what;
    EXPECT_EQ(decodeLine(lowerCase)->meeting, meetingID);
}

TEST(JournalSpans, MergedSpansRoundThenJoinWithinATenth)
{
    struct Case {
        const char *what;
        QList<std::pair<double, double>> spans;
        QList<std::array<double, 2>> merged;
    };
    const QList<Case> cases = {
        {"rounded to join", {{3, 4}, {1.04, 2}, {2.05, 2.5}}, {{1, 2.5}, {3, 4}}},
        {"within a tenth", {{1.04, 2}, {2.03, 3}}, {{1, 3}}},
        {"apart", {{1.04, 2}, {2.3, 3}}, {{1, 2}, {2.3, 3}}},
        {"empty and reversed dropped", {{5, 5}, {6, 4}}, {}},
        {"not a number dropped", {{std::numeric_limits<double>::quiet_NaN(), 1}, {1, 2}}, {{1, 2}}},
        {"inner span keeps the end", {{0, 10}, {2, 3}}, {{0, 10}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mergedSpans(c.spans), c.merged) << c.what;
}

TEST(JournalLineKey, CentisecondsHalvesAwayFromZero)
{
    EXPECT_EQ(lineKey(0.125, 15), u"13-1500"_s);
    EXPECT_EQ(lineKey(61.7, 64.2), u"6170-6420"_s);
    EXPECT_EQ(lineKey(std::numeric_limits<double>::quiet_NaN(), 1), u"x-100"_s);
    EXPECT_EQ(lineKey(1, std::numeric_limits<double>::infinity()), u"100-x"_s);
}

TEST(JournalDecisions, RejectionsBecomeDecisions)
{
    const QStringList gallery = {u"Анна"_s, u"Борис"_s};
    JudgeDecline detail{1, 0.5f, 4, 0.12, 3, 77};
    JudgeDecline detailPastEnd = detail;
    detailPastEnd.runnerUp = 5;
    struct Case {
        const char *what;
        std::optional<MatchRejection> rejection;
        VoiceDecision expected;
    };
    const auto decision = [](const char *verdict) {
        VoiceDecision d;
        d.verdict = QString::fromLatin1(verdict);
        return d;
    };
    VoiceDecision tooFar = decision("tooFar");
    tooFar.candidate = u"Анна"_s;
    tooFar.distance = double(0.7f);
    VoiceDecision pastEnd = decision("strangerVeto");
    pastEnd.distance = double(0.3f);
    VoiceDecision ambiguous = decision("ambiguous");
    ambiguous.candidate = u"Борис"_s;
    ambiguous.distance = double(0.2f);
    ambiguous.runnerUp = u"Анна"_s;
    ambiguous.runnerUpDistance = double(0.25f);
    VoiceDecision declined = decision("judgeDeclined");
    declined.candidate = u"Анна"_s;
    declined.distance = double(0.4f);
    VoiceDecision declinedFull = declined;
    declinedFull.score = 0.3;
    declinedFull.tau = 0.6;
    declinedFull.gallery = 4;
    declinedFull.ownSpread = 0.12;
    declinedFull.prints = 3;
    declinedFull.judge = 77;
    VoiceDecision declinedPastEnd = declinedFull;
    declinedFull.runnerUp = u"Борис"_s;
    declinedFull.runnerUpDistance = double(0.5f);
    declinedPastEnd.runnerUpDistance = double(0.5f);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QList<Case> cases = {
        {"no embedding", std::nullopt, decision("noEmbedding")},
        {"no candidates", MatchRejection::noCandidates(0), decision("noCandidates")},
        {"too far", MatchRejection{MatchRejection::TooFar{0, 0.7f, 0.5f}}, tooFar},
        {"winner past the end", MatchRejection{MatchRejection::StrangerVeto{2, 0.3f, 0, 0}}, pastEnd},
        {"ambiguous", MatchRejection{MatchRejection::Ambiguous{1, 0.2f, 0, 0.25f, 0.1f}}, ambiguous},
        {"judge without details", MatchRejection{MatchRejection::JudgeDeclined{0, 0.4f, 0.3, 0.6, std::nullopt}}, declined},
        {"judge score not a number", MatchRejection{MatchRejection::JudgeDeclined{0, 0.4f, nan, 0.6, detail}}, declined},
        {"judge with details", MatchRejection{MatchRejection::JudgeDeclined{0, 0.4f, 0.3, 0.6, detail}}, declinedFull},
        {"judge runner-up past the end", MatchRejection{MatchRejection::JudgeDeclined{0, 0.4f, 0.3, 0.6, detailPastEnd}},
         declinedPastEnd},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VoiceDecision::fromRejection(c.rejection, gallery), c.expected) << c.what;

    VoiceDecision confirmed = decision("talkConfirmed");
    confirmed.candidate = u"Вера"_s;
    EXPECT_EQ(VoiceDecision::talkConfirmed(u"Вера"_s, std::nullopt, gallery), confirmed);
    const VoiceDecision matched = VoiceDecision::matched(u"Анна"_s, 0.412f, true);
    EXPECT_TRUE(matched.isMatched());
    EXPECT_EQ(matched.distance, 0.41200000047683716);

    DecisionCollector collector;
    collector.record(tooFar, voiceID);
    collector.record(matched, voiceID);
    EXPECT_EQ(collector.bySpeaker.value(voiceID), (QList<VoiceDecision>{tooFar, matched}));
    EXPECT_FALSE(collector.bySpeaker.contains(targetID));
}
