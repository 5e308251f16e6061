#pragma once

#include <QString>

#include <optional>

namespace sayloom {

// What the diarization settings section says and measures, apart from its widgets: the
// explanation of each diarizer choice, the texts around the Nemotron model and the state of the
// model folder on disk.
namespace DiarizerSettingsTexts {

inline const QString sectionTitle = QStringLiteral("Определение говорящих");
inline const QString pickerLabel = QStringLiteral("Диаризатор");
inline const QString downloadButton = QStringLiteral("Скачать модель");
inline const QString installButton = QStringLiteral("Установить из файла…");
inline const QString readyLabel = QStringLiteral("Модель на диске");
inline const QString deleteButton = QStringLiteral("Удалить модель");
inline const QString deleteTitle = QStringLiteral("Удалить модель Nemotron?");
inline const QString deleteConfirm = QStringLiteral("Удалить");
inline const QString deleteMessage =
    QStringLiteral("Пока модели нет, встречи разбираются прежним диаризатором. Пока выбран вариант с Nemotron, модель "
                   "скачается снова сама — чтобы этого не было, выберите «Стандартная (pyannote community-1)».");
inline const QString installPrompt = QStringLiteral("Установить");

// The explanation under the picker for a stored choice; a text that names no engine gets the
// standard diarizer's.
QString explanation(const QString &engine);
// The help of the install button, naming the archive the user must bring.
QString installHelp();
// The message of the file chooser of the install button.
QString installMessage();
// "Модель Nemotron занимает <size> на диске", or the incomplete-copy text without a size.
QString diskText(const std::optional<QString> &sizeText);

// The Nemotron model folder as the disk row shows it.
struct DiskState {
    std::optional<QString> sizeText;   // the size of a folder holding valid weights
    bool folderExists = false;         // anything at the folder's path

    // The disk row is shown for a measured model or anything at the path, whatever the choice.
    bool showsRow() const { return sizeText.has_value() || folderExists; }
    bool operator==(const DiskState &) const = default;
};

// Measures `folder` (reads files only; run it off the main thread): a size only for valid
// weights of at least one byte.
DiskState measureModelFolder(const QString &folder);

} // namespace DiarizerSettingsTexts

} // namespace sayloom
