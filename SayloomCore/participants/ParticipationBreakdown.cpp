#include "participants/ParticipationBreakdown.h"

#include "foundation/UuidText.h"

#include <algorithm>
#include <cmath>

namespace sayloom {

namespace {

bool moreWords(const ParticipationBreakdown::Input &a, const ParticipationBreakdown::Input &b)
{
    return a.words > b.words;
}

} // namespace

QString ParticipationBreakdown::Segment::id() const
{
    return speakerID ? uuidText(*speakerID) : QStringLiteral("__other__");
}

ParticipationBreakdown::ParticipationBreakdown(const QList<Input> &inputs)
{
    QList<Input> speakers;
    for (const Input &input : inputs) {
        if (input.words >= 1)
            speakers.append(input);
    }
    if (speakers.isEmpty())
        return;

    std::int64_t total = 0;
    for (const Input &s : speakers)
        total += s.words;
    const auto count = speakers.size();
    std::stable_sort(speakers.begin(), speakers.end(), moreWords);

    QList<Input> shown;
    QList<Input> folded;
    for (const Input &s : speakers) {
        const double share = double(s.words) / double(total);
        if (s.isLocalUser || share >= minimumOwnShare || (s.isNamed && count < smallMeetingLimit))
            shown.append(s);
        else
            folded.append(s);
    }
    // One folded voice is never an "others" segment: it is shown after its equals.
    if (folded.size() == 1) {
        shown.append(folded.takeFirst());
        std::stable_sort(shown.begin(), shown.end(), moreWords);
    }

    const auto percentOf = [](double fraction) {
        return std::int64_t(std::round(fraction * 100.0)); // halves away from zero
    };
    for (const Input &s : shown) {
        Segment segment;
        segment.speakerID = s.speakerID;
        segment.name = s.name;
        segment.colorIndex = s.colorIndex;
        segment.words = s.words;
        segment.replies = s.replies;
        segment.fraction = double(s.words) / double(total);
        segment.percent = percentOf(segment.fraction);
        segment.isLocalUser = s.isLocalUser;
        segments.append(segment);
    }
    if (folded.size() >= 2) {
        Segment others;
        others.name = QStringLiteral("прочие (%1)").arg(folded.size());
        others.colorIndex = -1;
        for (const Input &s : folded) {
            others.words += s.words;
            others.replies += s.replies;
        }
        others.fraction = double(others.words) / double(total);
        others.percent = percentOf(others.fraction);
        others.isOther = true;
        others.foldedCount = folded.size();
        segments.append(others);
    }
    totalWords = total;
}

bool ParticipationBreakdown::isWorthShowing() const
{
    return segments.size() >= 2 && totalWords >= minimumWordsToShow;
}

} // namespace sayloom
