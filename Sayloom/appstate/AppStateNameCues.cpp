// The names-from-conversation pass after a transcription: a shadow pass that asks the model who
// the unnamed voices are and keeps the answer in the name-cue journal, never in the store. One pass
// at a time in the whole application; a meeting that finds the channel busy is skipped, not queued.

#include "AppState.h"

#include "capture/RecordingLifecycleLog.h"
#include "foundation/UuidText.h"
#include "journal/NameCueJournal.h"
#include "llm/NameCuePass.h"
#include "people/PeopleDirectory.h"
#include "settings/AppSettings.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace sayloom {

const LLMCorrectionService &AppState::nameCueService()
{
    if (!m_nameCueService)
        m_nameCueService = std::make_unique<LLMCorrectionService>();
    return *m_nameCueService;
}

QCoro::Task<> AppState::runNameCueShadow(Meeting meeting, bool afterReprocess, CancellationToken)
{
    if (!AppSettings::store().boolValue(NameCuePass::settingKey))
        co_return;
    const std::optional<LLMCorrectionService::Config> config = LLMCorrectionService::Config::fromSettings();
    if (!config || !meeting.isLive())
        co_return;
    const QUuid id = meeting.id();
    if (m_nameCueShadowMeetingID) {
        RecordingLifecycleLog::log(NameCuePass::logPrefix + u"пропущена встреча "_s + uuidText(id) + u" — канал занят"_s);
        co_return;
    }
    if (meeting.importedMixedTrack() && !meeting.importedOwnerResolved())
        co_return;
    QStringList knownNames;
    PeopleDirectory directory(mainContext(), false);
    for (const Speaker &person : directory.namedPeople())
        knownNames.append(person.name());
    std::optional<NameCuePass::Input> input = NameCuePass::input(meeting, knownNames);
    if (!input)
        co_return;

    const CancellationToken token = registerOperation(OperationChannel::nameCueShadow, OperationScope::meeting(id));
    QPointer<AppState> self(this);
    // A named task: g++ 12 destroys the temporaries of an awaited expression twice.
    QCoro::Task<> pass = NameCuePass::proposeNames(std::move(*input), id, afterReprocess, *config, &nameCueService(),
                                                   NameCueJournal::defaultURL(), token);
    co_await std::move(pass);
    if (self)
        releaseOperation(OperationChannel::nameCueShadow);
}

} // namespace sayloom
