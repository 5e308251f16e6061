#include "records/MeetingPhase.h"

#include "store/RawTextEnum.h"

namespace sayloom::MeetingPhases {

namespace {
constexpr RawTextCase<MeetingPhase> cases[] = {
    {MeetingPhase::recording, u"recording"},
    {MeetingPhase::processing, u"processing"},
    {MeetingPhase::recorded, u"recorded"},
    {MeetingPhase::done, u"done"},
};
} // namespace

QString rawValue(MeetingPhase phase)
{
    return rawTextOfCase<MeetingPhase>(phase, cases);
}

std::optional<MeetingPhase> fromRawValue(QStringView text)
{
    return caseFromRawText<MeetingPhase>(text, cases);
}

QList<MeetingPhase> allCases()
{
    return {MeetingPhase::recording, MeetingPhase::processing, MeetingPhase::recorded, MeetingPhase::done};
}

} // namespace sayloom::MeetingPhases
