// The speaker store's edits of who said what: merges, line moves, deletions and splits.

#include "recognition/SpeakerStore.h"

#include "editing/Graphemes.h"
#include "recognition/VoiceprintStore.h"
#include "records/Meeting.h"
#include "records/Speaker.h"
#include "records/Utterance.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

#include <QHash>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace sayloom::SpeakerStore {

namespace {

// The speakers met, each once, in the order first met.
class SpeakerSet {
public:
    void add(const Speaker &speaker)
    {
        if (!m_ids.contains(speaker.id())) {
            m_ids.insert(speaker.id());
            m_speakers.append(speaker);
        }
    }
    bool contains(const QUuid &id) const { return m_ids.contains(id); }
    bool isEmpty() const { return m_speakers.isEmpty(); }
    const QList<Speaker> &speakers() const { return m_speakers; }

private:
    QSet<QUuid> m_ids;
    QList<Speaker> m_speakers;
};

QSet<QUuid> speakerIDsOf(const QList<Utterance> &lines)
{
    QSet<QUuid> ids;
    for (const Utterance &line : lines) {
        if (const std::optional<Speaker> speaker = line.speaker())
            ids.insert(speaker->id());
    }
    return ids;
}

// A deletion saves so that the disposability check looks at stored lines; a failure is reported
// and the changes stay in the context for the caller's own save.
void saveDeletion(ModelContext &context)
{
    try {
        context.save();
    } catch (const std::exception &error) {
        StoreHealth::shared().recordSaveFailure(error, u"удаление реплик"_s);
    }
}

// Removes the speaker's prints of the meeting and deletes it when nothing keeps it.
void dropFromMeeting(Speaker speaker, const QUuid &meetingID, ModelContext &context)
{
    speaker.removeVoiceprints(meetingID);
    if (isDisposable(speaker, context))
        context.remove(speaker);
}

Speaker newVoice(ModelContext &context)
{
    Speaker voice(QUuid::createUuid(), Speaker::placeholderLabel);
    context.insert(voice);
    return voice;
}

} // namespace

void merge(const Speaker &source, const Speaker &target, ModelContext &context)
{
    if (source.id() == target.id())
        return;
    QList<Utterance> lines;
    try {
        lines = linesOfSpeaker(source.id(), context);
    } catch (const std::exception &) {
        return;   // the source must not go while lines may still refer to it
    }
    Speaker into = target;
    QList<Meeting> meetings;
    QSet<QUuid> seen;
    for (Utterance &line : lines) {
        line.setSpeaker(into);
        if (const std::optional<Meeting> meeting = line.meeting()) {
            if (!seen.contains(meeting->id())) {
                seen.insert(meeting->id());
                meetings.append(*meeting);
            }
        }
    }
    for (Meeting &meeting : meetings)
        meeting.refreshDerivedFields();

    QList<Voiceprint> prints = into.voiceprints() + source.voiceprints();
    if (prints.size() > maxPrintsPerPerson)
        prints = prints.mid(prints.size() - maxPrintsPerPerson);
    if (!prints.isEmpty())
        into.setVoiceprints(prints);
    if (source.isNamed())
        into.setIsNamed(true);
    if (source.isLocalUser())
        into.setIsLocalUser(true);
    context.remove(source);
}

void moveUtterances(const QList<QUuid> &ids, Speaker &target, Meeting &meeting, ModelContext &context,
                    bool printFollowsVoice)
{
    const QSet<QUuid> chosen(ids.cbegin(), ids.cend());
    if (chosen.isEmpty())
        return;
    const QUuid meetingID = meeting.id();
    const QList<Utterance> lines = liveUtterances(meeting);
    const bool targetHadPrint = target.hasVoiceprint(meetingID);

    SpeakerSet previous;
    QSet<QUuid> printHolders;
    for (Utterance line : lines) {
        if (!chosen.contains(line.id()))
            continue;
        const std::optional<Speaker> before = line.speaker();
        const bool otherSpeaker = before && before->id() != target.id();
        if (otherSpeaker && !previous.contains(before->id()) && before->hasVoiceprint(meetingID))
            printHolders.insert(before->id());
        if (!before || before->id() != target.id())
            line.setRecognitionDistance(std::nullopt);
        if (otherSpeaker)
            previous.add(*before);
        line.setSpeaker(target);
    }
    if (previous.isEmpty())
        return;

    meeting.refreshDerivedFields();
    const QSet<QUuid> remaining = speakerIDsOf(lines);

    double targetMinimum = learnMinSeconds;
    const bool wholeVoicesWithPrints =
        printFollowsVoice && !printHolders.isEmpty() && std::all_of(previous.speakers().cbegin(), previous.speakers().cend(), [&](const Speaker &speaker) {
            return printHolders.contains(speaker.id()) && !remaining.contains(speaker.id());
        });
    if (wholeVoicesWithPrints)
        targetMinimum = targetHadPrint ? learnMinSeconds : 0;
    learnPrint(target, meetingID, lines, true, targetMinimum);

    for (Speaker speaker : previous.speakers()) {
        learnPrint(speaker, meetingID, lines, true, learnMinSeconds);
        if (!remaining.contains(speaker.id()))
            dropFromMeeting(speaker, meetingID, context);
    }
}

void deleteParticipant(Speaker &speaker, Meeting &meeting, ModelContext &context, bool saveDeletedLines)
{
    const QUuid speakerID = speaker.id();
    const QUuid meetingID = meeting.id();
    for (const Utterance &line : liveUtterances(meeting)) {
        const std::optional<Speaker> owner = line.speaker();
        if (owner && owner->id() == speakerID)
            context.remove(line);
    }
    if (saveDeletedLines)
        saveDeletion(context);
    speaker.removeVoiceprints(meetingID);
    meeting.refreshDerivedFields();
    if (isDisposable(speaker, context))
        context.remove(speaker);
}

void deleteUtterances(const QList<QUuid> &ids, Meeting &meeting, ModelContext &context, bool saveDeletedLines)
{
    const QSet<QUuid> chosen(ids.cbegin(), ids.cend());
    if (chosen.isEmpty())
        return;
    const QUuid meetingID = meeting.id();
    SpeakerSet owners;
    for (const Utterance &line : liveUtterances(meeting)) {
        if (!chosen.contains(line.id()))
            continue;
        if (const std::optional<Speaker> owner = line.speaker())
            owners.add(*owner);
        context.remove(line);
    }
    if (saveDeletedLines)
        saveDeletion(context);
    meeting.refreshDerivedFields();
    const QSet<QUuid> remaining = speakerIDsOf(liveUtterances(meeting));
    for (const Speaker &owner : owners.speakers()) {
        if (!remaining.contains(owner.id()))
            dropFromMeeting(owner, meetingID, context);
    }
}

// ---- Splitting a line ---------------------------------------------------------------------------

namespace {

std::optional<Utterance> lineOfMeeting(const QUuid &lineID, const Meeting &meeting, ModelContext &context)
{
    QList<Utterance> lines;
    try {
        lines = linesOfMeeting(meeting.id(), context);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    for (const Utterance &line : lines) {
        if (line.id() == lineID)
            return line;
    }
    return std::nullopt;
}

struct Piece {
    QString text;
    double start = 0;
    double end = 0;
    Speaker speaker;
};

} // namespace

QList<Utterance> splitUtterance(const QUuid &lineID, const QList<qsizetype> &cuts, const QList<Speaker> &speakers,
                                Meeting &meeting, ModelContext &context)
{
    if (speakers.size() != cuts.size() + 1)
        return {};
    std::optional<Utterance> found = lineOfMeeting(lineID, meeting, context);
    if (!found)
        return {};
    Utterance line = *found;
    const QString display = line.displayText();
    const QList<QStringView> characters = graphemes(display);
    const qsizetype count = characters.size();
    qsizetype previousCut = 0;
    for (qsizetype cut : cuts) {
        if (cut < 1 || cut > count - 1 || cut <= previousCut)
            return {};
        previousCut = cut;
    }

    QList<qsizetype> bounds{0};
    bounds += cuts;
    bounds.append(count);
    const double start = line.start(), end = line.end();
    const bool timed = start < end && count != 0;
    const auto timeOf = [&](qsizetype bound) { return timed ? start + double(bound) / double(count) * (end - start) : start; };

    QList<Piece> pieces;
    for (qsizetype i = 0; i + 1 < bounds.size(); ++i) {
        QString text;
        for (qsizetype c = bounds[i]; c < bounds[i + 1]; ++c)
            text += characters[c];
        text = text.trimmed();
        if (text.isEmpty())
            continue;
        pieces.append(Piece{text, timeOf(bounds[i]), timeOf(bounds[i + 1]), speakers[i]});
    }
    if (pieces.isEmpty())
        return {};

    SpeakerSet involved;
    if (const std::optional<Speaker> current = line.speaker())
        involved.add(*current);
    for (const Piece &piece : pieces)
        involved.add(piece.speaker);

    const Piece &first = pieces.first();
    line.setText(first.text);
    line.setCorrectedText(std::nullopt);
    line.setStart(first.start);
    line.setEnd(first.end);
    line.setSpeaker(first.speaker);
    line.setEmbedding(std::nullopt);
    line.setRecognitionDistance(std::nullopt);

    QList<Utterance> inserted;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        Utterance piece(QUuid::createUuid(), pieces[i].start, pieces[i].end, pieces[i].text, std::nullopt, pieces[i].speaker);
        piece.setMeeting(meeting);
        inserted.append(piece);
    }
    meeting.refreshDerivedFields();

    const QUuid meetingID = meeting.id();
    for (Speaker speaker : involved.speakers())
        learnMeetingPrint(speaker, meetingID, context, true, learnMinSeconds);
    return inserted;
}

std::optional<Utterance> splitLine(const QUuid &lineID, qsizetype offset, const Speaker &tailSpeaker, Meeting &meeting,
                                   ModelContext &context)
{
    const std::optional<Utterance> line = lineOfMeeting(lineID, meeting, context);
    if (!line)
        return std::nullopt;
    const std::optional<Speaker> speaker = line->speaker();
    if (!speaker)
        return std::nullopt;
    const QString display = line->displayText();
    if (offset <= 0 || offset >= graphemes(display).size())
        return std::nullopt;
    const QList<Utterance> inserted = splitUtterance(lineID, {offset}, {*speaker, tailSpeaker}, meeting, context);
    if (inserted.isEmpty())
        return std::nullopt;
    return inserted.first();
}

// ---- Splitting a voice off ----------------------------------------------------------------------

Speaker splitOffVoice(Speaker &speaker, Meeting &meeting, ModelContext &context)
{
    const QUuid speakerID = speaker.id();
    const QUuid meetingID = meeting.id();
    Speaker voice = newVoice(context);
    for (Utterance line : liveUtterances(meeting)) {
        const std::optional<Speaker> owner = line.speaker();
        if (owner && owner->id() == speakerID) {
            line.setSpeaker(voice);
            line.setRecognitionDistance(std::nullopt);
        }
    }
    for (const Voiceprint &print : speaker.removeVoiceprints(meetingID)) {
        const QList<Voiceprint> prints = VoiceprintStore::merging(print, voice.voiceprints(), maxPrintsPerPerson);
        if (!prints.isEmpty())
            voice.setVoiceprints(prints);
    }
    meeting.refreshDerivedFields();
    if (isDisposable(speaker, context))
        context.remove(speaker);
    return voice;
}

} // namespace sayloom::SpeakerStore
