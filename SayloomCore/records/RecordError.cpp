#include "records/RecordError.h"

namespace sayloom {

RecordError RecordError::unsafeAudioFolder(const QString &name)
{
    return RecordError(Case::UnsafeAudioFolder,
                       QStringLiteral("Недопустимое имя папки записи «%1»: нужно одно имя папки без «/», не «.» и не «..».").arg(name));
}

RecordError RecordError::unsafeFileName(const QString &name)
{
    return RecordError(Case::UnsafeFileName,
                       QStringLiteral("Недопустимое имя файла материала «%1»: нужно одно имя файла без «/», не «.» и не «..».").arg(name));
}

RecordError RecordError::unsafeScreenshotPath(const QString &path)
{
    return RecordError(Case::UnsafeScreenshotPath,
                       QStringLiteral("Недопустимый путь снимка экрана «%1»: он должен вести внутрь папки встречи.").arg(path));
}

} // namespace sayloom
