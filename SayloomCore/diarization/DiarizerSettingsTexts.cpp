#include "DiarizerSettingsTexts.h"

#include "NemotronModel.h"

#include "storage/ByteSizeText.h"
#include "storage/StorageManager.h"

#include <QFileInfo>

namespace sayloom::DiarizerSettingsTexts {

QString explanation(const QString &engine)
{
    if (engine == u"hybrid")
        return QStringLiteral("Голоса делит прежний диаризатор, а Nemotron 3 перепроверяет его: отдельная реплика переходит к "
                              "другому голосу встречи, только если с этим согласны и Nemotron, и сам звук реплики. Определение "
                              "говорящих идёт примерно вдвое дольше; на звонках больше 8 человек и пока модель не скачана "
                              "(~100 МБ) работает просто прежний диаризатор.");
    if (engine == u"nemotron")
        return QStringLiteral("Бета. Nemotron 3 лучше различает голоса, когда собеседники часто перебивают друг друга, но знает "
                              "не больше 8 голосов — на больших звонках и пока модель не скачана (~100 МБ) работает прежний "
                              "диаризатор. Знакомых людей между встречами путает чаще стандартного.");
    if (engine == u"pyannote")
        return QStringLiteral("Диаризатор, который был стандартным до версии с pyannote community-1. Чаще дробит одного человека "
                              "на несколько голосов и реже узнаёт знакомых — оставлен для сравнения.");
    return QStringLiteral("По умолчанию. Слушает всю запись целиком и точнее делит её на голоса: почти не дробит одного человека "
                          "на несколько «Собеседников» и чаще узнаёт знакомых людей. Работает на устройстве, ничего не "
                          "скачивает — модель встроена в приложение.");
}

QString installHelp()
{
    return QStringLiteral("Если скачивание не работает, установите архив модели (") + NemotronModel::archiveName
           + QStringLiteral(") с другого компьютера — интернет не нужен.");
}

QString installMessage()
{
    return QStringLiteral("Выберите архив модели (") + NemotronModel::archiveName + u')';
}

QString diskText(const std::optional<QString> &sizeText)
{
    if (sizeText)
        return QStringLiteral("Модель Nemotron занимает ") + *sizeText + QStringLiteral(" на диске");
    return QStringLiteral("На диске неполная копия модели Nemotron");
}

DiskState measureModelFolder(const QString &folder)
{
    DiskState state;
    state.folderExists = QFileInfo::exists(folder) || QFileInfo(folder).isSymLink();
    if (NemotronModel::isValid(folder)) {
        const qint64 bytes = StorageManager::folderSize(folder);
        if (bytes >= 1)
            state.sizeText = ByteSizeText::format(bytes);
    }
    return state;
}

} // namespace sayloom::DiarizerSettingsTexts
