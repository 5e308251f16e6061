#include "recognition/VoiceResolution.h"

namespace sayloom::VoiceResolution {
namespace {

bool absentFrom(const std::optional<CallRoster> &roster, const Talk &talk, const QString &name)
{
    return roster && CallRosterHints::absentWhenCovered(name, *roster, talk.coverage);
}

EnrollGate::Verdict verdictFor(const Candidate &candidate, float distance, bool learnable, const EnrollGate &gate,
                               double speech, const Talk &talk)
{
    using Verdict = EnrollGate::Verdict;
    if (absentFrom(talk.learningRoster, talk, candidate.name))
        return Verdict::absentFromRoster;
    if (candidate.isServiceAutoNamed)
        return Verdict::unconfirmedPerson;
    if (distance >= gate.maxDistance)
        return Verdict::weak;
    if (!learnable)
        return Verdict::notStrict;
    if (speech < gate.minSpeech)
        return Verdict::thin;
    return Verdict::learn;
}

} // namespace

Outcome resolve(const std::optional<QList<float>> &embedding, const QList<Candidate> &candidates,
                const QList<QList<QList<float>>> &printSets, const RecognitionPolicy &policy,
                const std::optional<RecognitionJudge::Stats> &stats, const EnrollGate &gate,
                std::optional<double> speech, const Talk &talk)
{
    if (!embedding)
        return Outcome::newVoice(NewVoice::noVector(), false);
    return resolve(*embedding, candidates, RecognitionPolicy::Gallery::make(printSets, embedding->size()), policy,
                   stats, gate, speech, talk);
}

Outcome resolve(const QList<float> &embedding, const QList<Candidate> &candidates,
                const RecognitionPolicy::Gallery &gallery, const RecognitionPolicy &policy,
                const std::optional<RecognitionJudge::Stats> &stats, const EnrollGate &gate,
                std::optional<double> speech, const Talk &talk)
{
    const double seconds = speech.value_or(0);
    const bool firstPrint = gate.minSpeech <= seconds;
    const RecognitionPolicy::Decision decision = policy.decide(embedding, gallery, stats);

    if (const RecognitionPolicy::Decision::Matched *match = decision.match()) {
        const Candidate candidate = candidates.value(match->index);
        const bool sure = match->distance < sureDistance && match->learnable;
        if (!sure && absentFrom(talk.absenceRoster, talk, candidate.name))
            return Outcome::newVoice(NewVoice::notInRoster(match->index, match->distance), firstPrint);
        return Outcome::recognized(match->index, match->distance,
                                   verdictFor(candidate, match->distance, match->learnable, gate, seconds, talk));
    }

    const MatchRejection &rejection = *decision.rejection();
    if (talk.confirms) {
        QStringList names;
        for (const Candidate &candidate : candidates)
            names.append(candidate.name);
        const double solo = talk.evidence ? talk.evidence->solo : 0;
        const QList<CallRosterHints::NameSeconds> heard = talk.evidence ? talk.evidence->names
                                                                        : QList<CallRosterHints::NameSeconds>{};
        if (const std::optional<CallRosterHints::TalkConfirmation> confirmation =
                CallRosterHints::talkConfirmation(decision, names, solo, heard))
            return Outcome::talkConfirmed(confirmation->index, confirmation->distance, rejection,
                                          confirmation->share, confirmation->seconds);
    }
    std::optional<QString> talkName;
    if (firstPrint && talk.newPersonName)
        talkName = talk.newPersonName(rejection);
    return Outcome::newVoice(NewVoice::rejected(rejection), firstPrint, talkName);
}

std::optional<std::pair<int, float>> participantHint(const Outcome &outcome, const QList<Candidate> &candidates)
{
    const auto *fresh = std::get_if<Outcome::New>(&outcome.value);
    if (!fresh || fresh->talkName)
        return std::nullopt;
    const auto *rejected = std::get_if<NewVoice::Rejected>(&fresh->kind.value);
    const auto *declined = rejected ? rejected->rejection.as<MatchRejection::JudgeDeclined>() : nullptr;
    if (!declined || declined->winner < 0 || declined->winner >= candidates.size())
        return std::nullopt;
    if (!(declined->distance < sureDistance) || candidates[declined->winner].isServiceAutoNamed)
        return std::nullopt;
    return std::pair{declined->winner, declined->distance};
}

} // namespace sayloom::VoiceResolution
