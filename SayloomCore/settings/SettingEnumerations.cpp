#include "settings/SettingEnumerations.h"

namespace sayloom {

QString rawValue(TranscriptionEngine engine)
{
    switch (engine) {
    case TranscriptionEngine::whisper:
        return QStringLiteral("whisper");
    case TranscriptionEngine::parakeet:
        return QStringLiteral("parakeet");
    }
    return {};
}

QString title(TranscriptionEngine engine)
{
    switch (engine) {
    case TranscriptionEngine::whisper:
        return QStringLiteral("Whisper (OpenAI)");
    case TranscriptionEngine::parakeet:
        return QStringLiteral("whisper.cpp (Parakeet)");
    }
    return {};
}

QString detailText(TranscriptionEngine engine)
{
    switch (engine) {
    case TranscriptionEngine::whisper:
        return QStringLiteral("Стандартное распознавание; точнее на английских терминах/брендах");
    case TranscriptionEngine::parakeet:
        return QStringLiteral("NVidia Parakeet — быстрее, легче по памяти, меньше галлюцинаций");
    }
    return {};
}

QString rawValue(DiarizerEngine engine)
{
    switch (engine) {
    case DiarizerEngine::offline:
        return QStringLiteral("offline");
    case DiarizerEngine::hybrid:
        return QStringLiteral("hybrid");
    case DiarizerEngine::pyannote:
        return QStringLiteral("pyannote");
    case DiarizerEngine::nemotron:
        return QStringLiteral("nemotron");
    }
    return {};
}

QString title(DiarizerEngine engine)
{
    switch (engine) {
    case DiarizerEngine::offline:
        return QStringLiteral("Стандартная (pyannote community-1)");
    case DiarizerEngine::hybrid:
        return QStringLiteral("Прежняя + проверка Nemotron 3");
    case DiarizerEngine::pyannote:
        return QStringLiteral("Прежняя (pyannote 3.1)");
    case DiarizerEngine::nemotron:
        return QStringLiteral("Nemotron 3 (бета)");
    }
    return {};
}

bool usesNemotron(DiarizerEngine engine)
{
    return engine == DiarizerEngine::hybrid || engine == DiarizerEngine::nemotron;
}

QString rawValue(ParakeetModel model)
{
    switch (model) {
    case ParakeetModel::v3:
        return QStringLiteral("v3");
    case ParakeetModel::ultra:
        return QStringLiteral("ultra");
    }
    return {};
}

template <>
QList<TranscriptionEngine> allCases<TranscriptionEngine>()
{
    return {TranscriptionEngine::whisper, TranscriptionEngine::parakeet};
}

template <>
QList<DiarizerEngine> allCases<DiarizerEngine>()
{
    return {DiarizerEngine::offline, DiarizerEngine::hybrid, DiarizerEngine::pyannote, DiarizerEngine::nemotron};
}

template <>
QList<ParakeetModel> allCases<ParakeetModel>()
{
    return {ParakeetModel::v3, ParakeetModel::ultra};
}

} // namespace sayloom
