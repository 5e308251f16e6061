#include "llm/NameCuePass.h"

#include "calendar/CalendarEventSnapshot.h"
#include "foundation/Error.h"
#include "foundation/UnicodeText.h"
#include "foundation/UuidText.h"
#include "journal/TalkHintJournal.h"
#include "records/Meeting.h"
#include "records/Speaker.h"
#include "records/Utterance.h"
#include "roster/CallRoster.h"
#include "roster/CallRosterHints.h"
#include "storage/LifecycleLog.h"

#include <QCollator>
#include <QElapsedTimer>
#include <QLocale>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom::NameCuePass {

namespace {

double tenths(double value)
{
    return std::round(value * 10) / 10;
}

QString normalisedLabel(const QString &label)
{
    return label.simplified().toLower();
}

QString describe(const std::exception &error)
{
    if (const auto *known = dynamic_cast<const Error *>(&error))
        return known->message();
    return QString::fromUtf8(error.what());
}

void writeJournalLine(const Input &input, const QUuid &meetingID, NameCueJournal::Run run, const QString &journalPath)
{
    NameCueJournal::Line line;
    line.v = 1;
    line.type = u"run"_s;
    line.at = Date::now();
    line.meeting = meetingID;
    line.run = std::move(run);
    NameCueJournal::append(line, journalPath);
    qsizetype suggested = 0;
    for (const NameCueJournal::Proposal &proposal : line.run->proposals)
        suggested += proposal.suggested ? 1 : 0;
    LifecycleLog::log(logPrefix + u"встреча "_s + uuidText(meetingID) + u", безымянных "_s
                      + QString::number(input.voices.size()) + u", предложено "_s + QString::number(suggested) + u", "_s
                      + QString::number(line.run->seconds, 'f', 1) + u" с"_s);
}

} // namespace

void addCandidates(const QStringList &names, const QString &source, QStringList &candidates, QStringList &sources)
{
    bool added = false;
    for (const QString &raw : names) {
        const QString name = raw.trimmed();
        if (!Speaker::isPersonName(name))
            continue;
        const bool known = std::any_of(candidates.cbegin(), candidates.cend(),
                                       [&name](const QString &candidate) { return CallRosterHints::namesMatch(candidate, name); });
        if (known)
            continue;
        candidates.append(name);
        added = true;
    }
    if (added && !sources.contains(source))
        sources.append(source);
}

Voice voice(const Speaker &speaker, const SpeakingTable &table)
{
    Voice voice;
    voice.label = speaker.displayName();
    voice.speakerID = speaker.id();
    voice.name = speaker.name();
    const QList<std::pair<double, double>> intervals = table.value(speaker.id());
    double speech = 0;
    for (const auto &[start, end] : intervals)
        speech += std::max(0.0, end - start);
    voice.speech = tenths(speech);
    voice.spans = TalkHintJournal::mergedSpans(intervals);
    return voice;
}

std::optional<Input> input(const Meeting &meeting, const QStringList &knownNames)
{
    QList<Utterance> lines = liveModels(meeting.utterances());
    std::stable_sort(lines.begin(), lines.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });

    Input result;
    SpeakingTable table;
    for (const Utterance &line : lines) {
        const std::optional<Speaker> speaker = line.speaker();
        QString label = NameCuePrompt::unclusteredLabel;
        if (speaker && speaker->isLive()) {
            table[speaker->id()].append({line.start(), line.end()});
            label = speaker->displayName();
        }
        const QString text = line.displayText().trimmed();
        if (!text.isEmpty())
            result.rows.append({line.start(), label, text});
    }

    QList<Speaker> others;
    for (const Speaker &speaker : liveModels(meeting.participantSpeakers())) {
        if (!speaker.isLocalUser())
            others.append(speaker);
    }
    QList<Speaker> unnamed;
    for (const Speaker &speaker : others) {
        if (!speaker.isNamed() && !table.value(speaker.id()).isEmpty())
            unnamed.append(speaker);
    }
    if (unnamed.isEmpty())
        return std::nullopt;
    // The people directory's name order: the user's locale (Russian without one), digits by value.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::Russian, QLocale::Russia);
    QCollator collator(locale);
    collator.setNumericMode(true);
    std::stable_sort(unnamed.begin(), unnamed.end(),
                     [&collator](const Speaker &a, const Speaker &b) { return collator.compare(a.name(), b.name()) < 0; });
    for (const Speaker &speaker : unnamed)
        result.voices.append(voice(speaker, table));
    for (const Speaker &speaker : others) {
        if (speaker.isNamed())
            result.recognizedNames.append(speaker.name());
    }

    if (const std::optional<CalendarEventSnapshot> event = CalendarEventSnapshot::ofMeeting(meeting))
        addCandidates(event->inviteeNames(), u"calendar"_s, result.candidates, result.candidateSources);
    if (const std::optional<CallRoster> roster = CallRoster::decode(meeting.callRosterData())) {
        QStringList names;
        for (const CallRoster::Participant &participant : roster->participants) {
            if (participant.local != true && participant.name)
                names.append(*participant.name);
        }
        addCandidates(names, u"roster"_s, result.candidates, result.candidateSources);
    }
    addCandidates(knownNames, u"people"_s, result.candidates, result.candidateSources);
    return result;
}

QList<NameCueJournal::Proposal> proposals(const Input &input, const std::optional<QList<NameCuePrompt::Assignment>> &assignments)
{
    QHash<QString, NameCuePrompt::Assignment> byLabel;
    if (assignments) {
        for (const NameCuePrompt::Assignment &assignment : *assignments) {
            const QString key = normalisedLabel(assignment.label);
            if (!byLabel.contains(key))
                byLabel.insert(key, assignment);
        }
    }
    QList<NameCueJournal::Proposal> result;
    for (const Voice &voice : input.voices) {
        NameCueJournal::Proposal proposal;
        proposal.label = voice.label;
        proposal.speaker = voice.speakerID;
        proposal.speakerName = voice.name;
        proposal.speech = voice.speech;
        proposal.spans = voice.spans;
        const auto found = byLabel.constFind(normalisedLabel(voice.label));
        if (found != byLabel.cend()) {
            proposal.suggested = found->name;
            proposal.confidence = found->confidence;
            proposal.evidence = found->evidence;
        }
        if (proposal.suggested) {
            proposal.sharesNameWithRecognized = NameCuePrompt::sharesName(*proposal.suggested, input.recognizedNames);
            proposal.fromCandidates = std::any_of(input.candidates.cbegin(), input.candidates.cend(), [&](const QString &candidate) {
                return NameCuePrompt::sameName(candidate, *proposal.suggested);
            });
        }
        result.append(std::move(proposal));
    }
    return result;
}

QCoro::Task<> proposeNames(Input input, QUuid meetingID, bool reprocess, LLMCorrectionService::Config config,
                           const LLMCorrectionService *service, QString journalPath, CancellationToken token)
{
    const NameCuePrompt::Transcript transcript = NameCuePrompt::transcript(input.rows);
    QStringList labels;
    for (const Voice &voice : input.voices)
        labels.append(voice.label);
    const QString user = NameCuePrompt::userText(transcript.text, labels, input.candidates);

    NameCueJournal::Run run;
    run.reprocess = reprocess;
    run.labels = input.voices.size();
    run.candidates = input.candidates.size();
    run.candidateSources = input.candidateSources;
    run.truncated = transcript.truncated;
    run.promptChars = graphemeCount(user);
    run.model = config.model;

    QElapsedTimer clock;
    clock.start();
    std::optional<QString> reply;
    std::optional<QString> failure;
    try {
        // A named task: g++ 12 destroys the temporaries of an awaited expression twice.
        QCoro::Task<QString> request = service->completeJSON(NameCuePrompt::system(), user, config, token);
        reply = co_await std::move(request);
    } catch (const CancellationError &) {
        co_return;
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    run.seconds = tenths(double(clock.elapsed()) / 1000.0);

    if (failure) {
        LifecycleLog::log(logPrefix + u"ошибка LLM для встречи "_s + uuidText(meetingID) + u": "_s + *failure);
        if (token.isCancelled())
            co_return;
        run.parsed = false;
        run.error = failure;
        run.proposals = proposals(input, std::nullopt);
        writeJournalLine(input, meetingID, std::move(run), journalPath);
        co_return;
    }
    const std::optional<QList<NameCuePrompt::Assignment>> assignments = NameCuePrompt::parse(*reply);
    if (token.isCancelled())
        co_return;
    run.parsed = assignments.has_value();
    if (!assignments)
        run.error = unreadableAnswer;
    run.proposals = proposals(input, assignments);
    writeJournalLine(input, meetingID, std::move(run), journalPath);
}

} // namespace sayloom::NameCuePass
