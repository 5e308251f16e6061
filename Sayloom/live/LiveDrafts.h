#pragma once

#include <QUuid>

#include <functional>

namespace sayloom::LiveTranscription {

// Why a meeting's live transcript ends.
enum class RetireReason { replaced, discarded };

// Ends the live transcript of the meeting, if the live transcription keeps one. Until the live
// transcription installs its handler nothing keeps a draft and this does nothing.
void retireDraft(const QUuid &meetingID, RetireReason reason);
// The live transcription's handler; an empty function removes it.
void setDraftRetirer(std::function<void(const QUuid &, RetireReason)> retirer);

} // namespace sayloom::LiveTranscription
