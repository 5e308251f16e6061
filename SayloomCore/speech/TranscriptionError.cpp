#include "speech/TranscriptionError.h"

namespace sayloom {

TranscriptionError TranscriptionError::modelMissing(const QString &path)
{
    return {Kind::modelMissing, QStringLiteral("Файл модели распознавания «%1» не найден.").arg(path)};
}

TranscriptionError TranscriptionError::modelWrongFormat(const QString &path, const QString &expectedKind)
{
    return {Kind::modelWrongFormat,
            QStringLiteral("Файл «%1» не является моделью %2 в формате ggml.").arg(path, expectedKind)};
}

TranscriptionError TranscriptionError::modelDamaged(const QString &path)
{
    return {Kind::modelDamaged,
            QStringLiteral("Не удалось загрузить модель распознавания из файла «%1»: файл повреждён или "
                           "скачан не полностью.")
                .arg(path)};
}

TranscriptionError TranscriptionError::modelUnavailable(const QString &modelName)
{
    return {Kind::modelUnavailable,
            QStringLiteral("Модель «%1» не установлена, а скачать её сейчас нельзя.").arg(modelName)};
}

TranscriptionError TranscriptionError::recognitionFailed(const QString &engineName, int code)
{
    return {Kind::recognitionFailed,
            QStringLiteral("Распознавание речи (%1) завершилось ошибкой библиотеки (код %2).")
                .arg(engineName)
                .arg(code)};
}

} // namespace sayloom
