#include "pipeline/VoiceHooks.h"

#include "health/PipelineDiagnostics.h"
#include "pipeline/TalkCreations.h"
#include "recognition/RecognitionPolicy.h"
#include "recognition/SpeakerStore.h"
#include "recognition/VoiceEmbedding.h"
#include "settings/AppSettings.h"
#include "store/ModelContext.h"

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

// The policy threshold the header and the outcome lines print, always this figure.
constexpr float policyThreshold = 0.3f;
constexpr float enrolMargin = 0.08f;

QString decimal(float value)
{
    return QString::number(value);
}

QString threeDecimals(float value)
{
    return QString::asprintf("%.3f", double(value));
}

QString wholeSeconds(double value)
{
    return QString::asprintf("%.0f", value);
}

} // namespace

QString distanceLabel(const QString &name, const QList<QList<float>> &prints, const QList<float> &centroid)
{
    QList<QList<float>> sameDimension;
    for (const QList<float> &print : prints)
        if (print.size() == centroid.size())
            sameDimension.append(print);
    float distance = std::numeric_limits<float>::infinity();
    if (const std::optional<QList<float>> mean = VoiceEmbedding::mean(sameDimension, centroid.size()))
        distance = VoiceEmbedding::distance(centroid, *mean);
    return name + u'=' + QString::asprintf("%.3f", double(distance));
}

std::optional<QString> VoiceHooks::localUserName() const
{
    if (!shared->localUserName) {
        std::optional<QString> name;
        if (context)
            if (const std::optional<Speaker> owner = SpeakerStore::localUser(*context))
                name = owner->displayName();
        shared->localUserName = name;
    }
    return *shared->localUserName;
}

QString VoiceHooks::newVoiceName() const
{
    ++shared->newNameCounter;
    if (!shared->numberNewNames)
        return Speaker::placeholderLabel;
    return Speaker::placeholderLabel + u' ' + QString::number(shared->newNameCounter);
}

PlannedVoice VoiceHooks::plan(const QString &label) const
{
    if (const auto cached = shared->plans.constFind(label); cached != shared->plans.constEnd())
        return cached->answer;

    const VoiceHooksInput &in = *input;
    PipelineDiagnostics &log = *diagnostics;
    std::optional<QList<float>> centroid;
    if (in.voices.contains(label))
        centroid = in.voices.value(label);
    const bool hasStats = in.judgeStats.contains(label);
    const bool judgeDecides =
        AppSettings::recognitionJudge() && AppSettings::tighterClusterMerge() && in.useJudge && hasStats;

    // Header.
    if (!centroid) {
        log.log(u"Голос "_s + label + u": нет голосового отпечатка"_s);
    } else {
        const QString threshold =
            judgeDecides ? QString(u"решает судья (у кандидата от "_s
                               + QString::number(RecognitionJudge::standard().minCandidatePrints)
                               + u" отпечатков; иначе порог "_s + decimal(policyThreshold) + u')')
                         : QString(u"порог матчинга "_s + decimal(policyThreshold));
        QStringList distances;
        for (qsizetype i = 0; i < shared->personNames.size(); ++i)
            distances.append(distanceLabel(shared->personNames[i], shared->printSets[i], *centroid));
        log.log(u"Голос "_s + label + u" ("_s + QString::number(centroid->size()) + u"d), "_s + threshold
                + u", расстояния: "_s + (distances.isEmpty() ? u"<знакомых нет>"_s : distances.join(u", "_s)));
    }

    const double speech = hasStats ? in.judgeStats.value(label).seconds : 0.0;
    std::optional<RecognitionJudge::Stats> stats;
    if (in.useJudge && hasStats)
        stats = in.judgeStats.value(label);

    VoiceResolution::Talk talk;
    talk.absenceRoster = in.vetoRoster;
    talk.learningRoster = in.roster;
    talk.coverage = in.rosterShares.value(label, 0.0);
    talk.confirms = in.talkConfirmsNearest;
    if (in.evidence.contains(label))
        talk.evidence = in.evidence.value(label);
    if (in.talkCreatesPeople) {
        const std::optional<CallRosterHints::Evidence> evidence = talk.evidence;
        talk.newPersonName = [this, evidence](const MatchRejection &rejection) -> std::optional<QString> {
            if (!shared->takenNames) {
                QStringList names;
                if (context) {
                    try {
                        for (const Speaker &person : SpeakerStore::namedPeople(*context))
                            names.append(person.name());
                    } catch (const std::exception &) {
                        // An unread people list takes no name.
                    }
                }
                shared->takenNames = names;
            }
            if (!evidence)
                return std::nullopt;
            const std::optional<CallRosterHints::Evidence::OwnerQuiet> &quiet = evidence->ownerQuiet;
            const std::optional<QString> name = CallRosterHints::serviceName(
                evidence->solo, evidence->names, quiet ? quiet->solo : 0.0,
                quiet ? std::optional<QList<CallRosterHints::NameSeconds>>(quiet->names) : std::nullopt,
                RecognitionPolicy::Decision::rejected(rejection), localUserName(), *shared->takenNames);
            if (!name || CallRosterHints::isServiceNameRefused(*name, input->meetingID))
                return std::nullopt;
            shared->takenNames->append(*name);
            return name;
        };
    }

    const VoiceResolution::Outcome outcome =
        VoiceResolution::resolve(centroid, shared->candidates, shared->printSets, RecognitionPolicy::current(), stats,
                                 EnrollGate{}, speech, talk);

    VoicePlan plan;
    PlannedVoice answer;
    if (const auto *recognized = std::get_if<VoiceResolution::Outcome::Recognized>(&outcome.value)) {
        const QString &name = shared->personNames.at(recognized->index);
        log.log(u"Голос "_s + label + u" → УЗНАН: "_s + name + u" (расст. "_s + threeDecimals(recognized->distance)
                + u')');
        const QString prefix = u"Голос "_s + label;
        switch (recognized->verdict) {
        case EnrollGate::Verdict::learn:
            break;
        case EnrollGate::Verdict::absentFromRoster:
            log.log(prefix + u" → узнан, но в составе Толка его нет — отпечаток не дописан"_s);
            break;
        case EnrollGate::Verdict::unconfirmedPerson:
            log.log(prefix + u" → узнан, но человек создан по Толку и ещё не подтверждён — отпечаток не дописан"_s);
            break;
        case EnrollGate::Verdict::notStrict:
            if (judgeDecides)
                log.log(prefix + u" → узнан, но НЕ закреплён (не прошёл строгую проверку для записи: порог, отрыв "_s
                        + decimal(enrolMargin) + u" или вето) — отпечаток не дописан"_s);
            else
                log.log(prefix + u" → узнан, но НЕ закреплён (неоднозначно: отрыв от второго кандидата < "_s
                        + decimal(enrolMargin) + u") — отпечаток не дописан"_s);
            break;
        case EnrollGate::Verdict::thin:
            log.log(prefix + u" → узнан, но речи мало ("_s + wholeSeconds(speech) + u" с < "_s
                    + wholeSeconds(EnrollGate{}.minSpeech) + u" с) — отпечаток не дописан"_s);
            break;
        case EnrollGate::Verdict::weak:
            log.log(prefix + u" → не закреплён (слабый матч "_s + threeDecimals(recognized->distance) + u" ≥ "_s
                    + decimal(EnrollGate{}.maxDistance) + u") — отпечаток не дописан"_s);
            break;
        }
        const bool learn = recognized->verdict == EnrollGate::Verdict::learn;
        VoicePlan::Person person{recognized->index, learn ? centroid : std::nullopt,
                                 TalkHintJournal::VoiceDecision::matched(name, recognized->distance, learn)};
        plan.value = person;
        answer = {name, recognized->distance, false};
    } else if (const auto *confirmed = std::get_if<VoiceResolution::Outcome::TalkConfirmed>(&outcome.value)) {
        const QString &name = shared->personNames.at(confirmed->index);
        log.log(u"Голос "_s + label + u" → ПОДПИСАН ПО ТОЛКУ: "_s + name + u" ("_s
                + confirmed->rejection.explanation(shared->personNames) + u"; Dodo называет его же: "_s
                + wholeSeconds(confirmed->share * 100) + u"% за "_s + wholeSeconds(confirmed->seconds)
                + u" с) — отпечаток не дописан"_s);
        TalkHintJournal::VoiceDecision decision =
            TalkHintJournal::VoiceDecision::fromRejection(confirmed->rejection, shared->personNames);
        decision.verdict = u"talkConfirmed"_s;
        decision.candidate = name;
        plan.value = VoicePlan::Person{confirmed->index, std::nullopt, decision};
        answer = {name, confirmed->distance, false};
    } else {
        const auto &fresh = std::get<VoiceResolution::Outcome::New>(outcome.value);
        if (fresh.talkName) {
            double firstSeconds = 0;
            double solo = 0;
            if (talk.evidence) {
                solo = talk.evidence->solo;
                if (!talk.evidence->names.isEmpty())
                    firstSeconds = talk.evidence->names.first().seconds;
            }
            log.log(u"Голос "_s + label + u" → по Толку это новый человек: "_s + *fresh.talkName + u" (Dodo: "_s
                    + wholeSeconds(firstSeconds) + u" с из "_s + wholeSeconds(solo)
                    + u" с) — имя встанет после записи встречи"_s);
        }
        TalkHintJournal::VoiceDecision decision;
        if (const auto *absent = std::get_if<VoiceResolution::NewVoice::NotInRoster>(&fresh.kind.value)) {
            const QString &nearest = shared->personNames.at(absent->index);
            log.log(u"Голос "_s + label + u" → не узнан: ближе всех "_s + nearest + u" (расст. "_s
                    + threeDecimals(absent->distance)
                    + u"), но совпадение слабое, а в составе Толка его нет — создаю нового участника"_s);
            decision.verdict = u"notInRoster"_s;
            decision.candidate = nearest;
            decision.distance = double(absent->distance);
        } else if (const auto *rejected = std::get_if<VoiceResolution::NewVoice::Rejected>(&fresh.kind.value)) {
            log.log(u"Голос "_s + label + u" → не узнан ("_s + rejected->rejection.explanation(shared->personNames)
                    + u"), создаю нового участника"_s);
            decision = TalkHintJournal::VoiceDecision::fromRejection(rejected->rejection, shared->personNames);
        } else {
            log.log(u"Голос "_s + label + u" → не узнан, создаю нового участника"_s);
            decision = TalkHintJournal::VoiceDecision::fromRejection(std::nullopt, shared->personNames);
        }
        if (centroid && !fresh.firstPrint)
            log.log(u"Голос "_s + label + u" → речи мало ("_s + wholeSeconds(speech) + u" с < "_s
                    + wholeSeconds(EnrollGate{}.minSpeech) + u" с) — отпечаток не записан"_s);
        std::optional<std::pair<QUuid, float>> hint;
        if (const auto similar = VoiceResolution::participantHint(outcome, shared->candidates)) {
            log.log(u"Голос "_s + label + u" → подсказка в «Участниках»: похоже на "_s
                    + shared->personNames.at(similar->first) + u" (расст. "_s + threeDecimals(similar->second) + u')');
            hint = std::pair{shared->personIDs.at(similar->first), similar->second};
        }
        const QString name = newVoiceName();
        plan.value = VoicePlan::NewVoice{name, fresh.firstPrint ? centroid : std::nullopt, fresh.talkName, hint,
                                         decision};
        answer = {name, 0, true};
    }

    shared->plans.insert(label, {plan, answer});
    shared->steps.append({VoiceHooksShared::Step::Kind::voice, label, {}});
    return answer;
}

std::pair<Speaker, std::optional<float>> VoiceHooks::speaker(const QString &label) const
{
    if (const auto cached = shared->speakers.constFind(label); cached != shared->speakers.constEnd())
        return *cached;
    if (!shared->plans.contains(label))
        plan(label);
    const VoicePlan &plan = shared->plans.value(label).plan;
    auto record = [this](const TalkHintJournal::VoiceDecision &decision, const QUuid &speakerID) {
        if (collector)
            collector->record(decision, speakerID);
    };
    auto newParticipant = [this](const QString &name) {
        Speaker speaker(QUuid::createUuid(), name, std::nullopt, std::nullopt, false, false, -1, Date::now());
        return speaker;
    };

    std::pair<Speaker, std::optional<float>> result{Speaker(QUuid(), QString()), std::nullopt};
    if (const auto *fresh = std::get_if<VoicePlan::NewVoice>(&plan.value)) {
        Speaker speaker = newParticipant(fresh->name);
        // One print per meeting: a run of the same meeting again replaces it.
        if (fresh->printToStore)
            speaker.setVoiceprint(*fresh->printToStore, input->meetingID);
        if (fresh->hint) {
            speaker.setVoiceHintPersonID(fresh->hint->first);
            speaker.setVoiceHintDistance(fresh->hint->second);
        }
        context->insert(speaker);
        if (fresh->talkName && talkCreations)
            talkCreations->plan(speaker, *fresh->talkName);
        record(fresh->decision, speaker.id());
        result = {speaker, std::nullopt};
    } else {
        const auto &person = std::get<VoicePlan::Person>(plan.value);
        Speaker known = shared->people.at(person.index);
        if (!known.isLive() || known.isDeleted()) {
            const QString former = shared->personNames.at(person.index);
            const QString name = newVoiceName();
            diagnostics->log(u"Голос "_s + label + u" → "_s + former
                             + u" удалён или слит, пока шла расшифровка — записываю как «"_s + name
                             + u"», без отпечатка"_s);
            Speaker speaker = newParticipant(name);
            context->insert(speaker);
            TalkHintJournal::VoiceDecision gone;
            gone.verdict = u"personGone"_s;
            gone.candidate = former;
            record(gone, speaker.id());
            result = {speaker, std::nullopt};
        } else {
            // One print per meeting: re-recognitions of a meeting replace its print instead of
            // filling the person's slots with copies of it.
            if (person.printToLearn)
                known.setVoiceprint(*person.printToLearn, input->meetingID);
            record(person.decision, shared->personIDs.at(person.index));
            result = {known, shared->plans.value(label).answer.distance};
        }
    }
    shared->speakers.insert(label, result);
    return result;
}

QString VoiceHooks::identityKey(const QString &label) const
{
    if (!shared->plans.contains(label))
        plan(label);
    const auto cached = shared->plans.constFind(label);
    if (cached != shared->plans.constEnd())
        if (const auto *person = std::get_if<VoicePlan::Person>(&cached->plan.value))
            return u"person#"_s + QString::number(person->index);
    return u"voice#"_s + label;
}

void VoiceHooks::deferDecision(const TalkHintJournal::VoiceDecision &decision, const QString &label) const
{
    shared->steps.append({VoiceHooksShared::Step::Kind::journal, label, decision});
}

void VoiceHooks::flushDecisions() const
{
    // Speakers made while flushing may queue no further steps: every plan is already made.
    const QList<VoiceHooksShared::Step> steps = std::exchange(shared->steps, {});
    for (const VoiceHooksShared::Step &step : steps) {
        const Speaker speaker = this->speaker(step.label).first;
        if (step.kind == VoiceHooksShared::Step::Kind::journal && collector)
            collector->record(step.decision, speaker.id());
    }
    shared->steps.clear();
}

VoiceHooks makeVoiceHooks(VoiceHooksInput input, const QList<StoreLookups::KnownVoice> &knownVoices,
                          ModelContext &context, PipelineDiagnostics &diagnostics)
{
    auto shared = std::make_shared<VoiceHooksShared>();
    QStringList listed;
    for (const StoreLookups::KnownVoice &voice : knownVoices) {
        shared->people.append(voice.speaker);
        shared->personIDs.append(voice.speaker.id());
        shared->personNames.append(voice.speaker.name());
        shared->candidates.append({voice.speaker.name(), voice.speaker.isServiceAutoNamed()});
        shared->printSets.append(voice.prints);
        listed.append(voice.speaker.name() + u'[' + QString::number(voice.prints.size()) + u"×отпеч.]"_s);
    }
    diagnostics.log(u"Знакомые голоса в базе ("_s + QString::number(knownVoices.size()) + u"): "_s
                    + (listed.isEmpty() ? u"<нет>"_s : listed.join(u", "_s)));
    shared->numberNewNames = input.clustering.canonicalSpeakers().size() > 1;
    VoiceHooks hooks;
    hooks.shared = shared;
    hooks.input = std::make_shared<const VoiceHooksInput>(std::move(input));
    hooks.context = &context;
    hooks.diagnostics = &diagnostics;
    return hooks;
}

} // namespace sayloom
