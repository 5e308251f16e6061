#include "pipeline/VoiceHooks.h"

#include "health/PipelineDiagnostics.h"
#include "recognition/SpeakerStore.h"

using namespace Qt::StringLiterals;

namespace sayloom {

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

VoiceHooks makeVoiceHooks(VoiceHooksInput input, const QList<StoreLookups::KnownVoice> &knownVoices,
                          ModelContext &context, PipelineDiagnostics &diagnostics)
{
    auto shared = std::make_shared<VoiceHooksShared>();
    QStringList listed;
    for (const StoreLookups::KnownVoice &voice : knownVoices) {
        shared->personIDs.append(voice.speaker.id());
        shared->personNames.append(voice.speaker.name());
        shared->candidates.append({voice.speaker.name(), voice.speaker.isServiceAutoNamed()});
        shared->printSets.append(voice.prints);
        listed.append(voice.speaker.name() + u'[' + QString::number(voice.prints.size()) + u"×отпеч.]"_s);
    }
    diagnostics.log(u"Знакомые голоса в базе ("_s + QString::number(knownVoices.size()) + u"): "_s
                    + (listed.isEmpty() ? u"<нет>"_s : listed.join(u", "_s)));
    shared->numberNewNames = input.clustering.canonicalSpeakers().size() > 1;
    return VoiceHooks{shared, std::make_shared<const VoiceHooksInput>(std::move(input)), &context, &diagnostics};
}

} // namespace sayloom
