#include "journal/TalkHintJournal.h"

using namespace Qt::StringLiterals;

namespace sayloom::TalkHintJournal {

QString rawValue(TalkLineOutcome outcome)
{
    switch (outcome) {
    case TalkLineOutcome::followed: return u"followed"_s;
    case TalkLineOutcome::phantom: return u"phantom"_s;
    case TalkLineOutcome::unresolved: return u"unresolved"_s;
    }
    return {};
}

std::optional<TalkLineOutcome> talkLineOutcomeFromRawValue(QStringView text)
{
    for (TalkLineOutcome outcome : {TalkLineOutcome::followed, TalkLineOutcome::phantom, TalkLineOutcome::unresolved}) {
        if (text == rawValue(outcome))
            return outcome;
    }
    return std::nullopt;
}

} // namespace sayloom::TalkHintJournal
