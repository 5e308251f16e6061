#include "recognition/AttributionAudit.h"

namespace sayloom {

RecognitionConfidence recognitionConfidence(float distance)
{
    if (distance < 0.25f)
        return RecognitionConfidence::high;
    if (distance < 0.275f)
        return RecognitionConfidence::medium;
    return RecognitionConfidence::low;
}

VoiceSimilarity voiceSimilarity(float distance)
{
    if (distance < 0.25f)
        return VoiceSimilarity::veryClose;
    if (distance < 0.40f)
        return VoiceSimilarity::close;
    return VoiceSimilarity::somewhat;
}

VoiceSpread voiceSpread(float distance)
{
    if (distance >= 0.5f)
        return VoiceSpread::wide;
    if (distance >= 0.4f)
        return VoiceSpread::moderate;
    return VoiceSpread::slight;
}

} // namespace sayloom
