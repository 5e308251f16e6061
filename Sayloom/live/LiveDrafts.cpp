#include "live/LiveDrafts.h"

namespace sayloom::LiveTranscription {

namespace {

std::function<void(const QUuid &, RetireReason)> &retirer()
{
    static std::function<void(const QUuid &, RetireReason)> handler;
    return handler;
}

} // namespace

void retireDraft(const QUuid &meetingID, RetireReason reason)
{
    if (retirer())
        retirer()(meetingID, reason);
}

void setDraftRetirer(std::function<void(const QUuid &, RetireReason)> handler)
{
    retirer() = std::move(handler);
}

} // namespace sayloom::LiveTranscription
