#include "speakermodels/SpeakerModelError.h"

#include <QFileInfo>

namespace sayloom {

SpeakerModelError::SpeakerModelError(Kind kind, QString filePath, QString detail)
    : Error(describe(kind, filePath, detail)), m_kind(kind), m_filePath(std::move(filePath))
{
}

QString SpeakerModelError::describe(Kind kind, const QString &filePath, const QString &detail)
{
    const QString file = QFileInfo(filePath).fileName().isEmpty() ? filePath : QFileInfo(filePath).fileName();
    switch (kind) {
    case Kind::fileMissing:
        return QStringLiteral("Файл модели «%1» не найден.").arg(file);
    case Kind::fileDamaged:
        return QStringLiteral("Файл модели «%1» повреждён или имеет неизвестный формат.").arg(file);
    case Kind::wrongModelKind:
        return QStringLiteral("Файл «%1» не является моделью %2.").arg(file, detail);
    case Kind::missingTensor:
        return QStringLiteral("В файле модели «%1» нет тензора «%2».").arg(file, detail);
    case Kind::wrongTensorShape:
        return QStringLiteral("В файле модели «%1» тензор «%2» имеет неверную форму.").arg(file, detail);
    case Kind::badParameter:
        return QStringLiteral("В файле модели «%1» неверный или отсутствующий параметр «%2».").arg(file, detail);
    case Kind::inputTooShort:
        return QStringLiteral("Звук слишком короткий для модели «%1».").arg(file);
    case Kind::badInput:
        return QStringLiteral("Модель «%1» получила неверные входные данные: %2.").arg(file, detail);
    case Kind::computeFailed:
        return QStringLiteral("Не удалось выполнить вычисление модели «%1».").arg(file);
    }
    return QStringLiteral("Ошибка модели «%1».").arg(file);
}

} // namespace sayloom
