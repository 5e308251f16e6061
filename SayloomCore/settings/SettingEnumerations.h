#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace sayloom {

// The small enumerations whose raw values the choice settings store. Each has `rawValue`,
// `title` and the list of all its cases; `fromRawValue<E>` matches a raw value exactly
// (case-sensitive) and gives none for any other text.

// Which recogniser transcribes.
enum class TranscriptionEngine { whisper, parakeet };

// Which diarizer runs.
enum class DiarizerEngine { offline, hybrid, pyannote, nemotron };

// Which Parakeet model is used and fetched.
enum class ParakeetModel { v3, ultra };

QString rawValue(TranscriptionEngine engine);
QString title(TranscriptionEngine engine);
// The engine's description (named so that it does not hide the namespace `detail` of other areas).
QString detailText(TranscriptionEngine engine);

QString rawValue(DiarizerEngine engine);
QString title(DiarizerEngine engine);
// True for the two engines that need the downloadable Nemotron diarizer model.
bool usesNemotron(DiarizerEngine engine);

QString rawValue(ParakeetModel model);

template <typename Enumeration>
QList<Enumeration> allCases();
template <>
QList<TranscriptionEngine> allCases<TranscriptionEngine>();
template <>
QList<DiarizerEngine> allCases<DiarizerEngine>();
template <>
QList<ParakeetModel> allCases<ParakeetModel>();

template <typename Enumeration>
std::optional<Enumeration> fromRawValue(QStringView text)
{
    for (Enumeration value : allCases<Enumeration>()) {
        if (rawValue(value) == text)
            return value;
    }
    return std::nullopt;
}

// One Whisper model the program knows.
struct WhisperModelOption {
    QString id; // the identifier stored under "sayloom.model"
    QString title;
    QString detail;

    bool operator==(const WhisperModelOption &) const = default;
};

} // namespace sayloom
