#pragma once

#include <QString>
#include <QStringList>

#include <span>

namespace sayloom {

// The one place that decides whether a clip is too quiet to recognise, how recognised text is
// cleaned, and which texts are thrown away as invented (closing lines of online videos, subtitle
// credits, a lone "спасибо", English fillers, the marker of an unspellable token).
namespace ASRGuards {

inline constexpr float silencePeak = 0.01f;
inline const QString unknownTokenMarker = QStringLiteral("<unk>");

// The texts searched for anywhere in a lower-cased text.
const QStringList &hallucinationPhrases();

// True for an empty clip and for one whose largest absolute sample (not-a-number samples ignored)
// is below `silencePeak`.
bool isSilent(std::span<const float> samples);

// The recognised text without fillers and unknown-token markers, tidied; possibly empty.
QString clean(const QString &text);

// True when the text is to be thrown away as invented.
bool isHallucination(const QString &text);

} // namespace ASRGuards

} // namespace sayloom
