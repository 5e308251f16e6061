#include "shell/StatusItemModel.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace StatusItemModel {

std::optional<ModelDownloadRow> downloadRow(std::optional<double> progress, const std::optional<QString> &name)
{
    if (!progress || !name || !std::isfinite(*progress))
        return std::nullopt;
    const double fraction = std::clamp(*progress, 0.0, 1.0);
    return ModelDownloadRow{*name, int(std::trunc(fraction * 100))};
}

QString downloadRowTitle(const ModelDownloadRow &row)
{
    return u"Скачивание модели "_s + row.name + u"… "_s + QString::number(row.percent) + u'%';
}

QString statusText(RecordingStatus status, bool processingActive, bool micFailed, bool systemFailed)
{
    switch (status) {
    case RecordingStatus::idle:
        return processingActive ? u"Идёт обработка записи…"_s : u"Sayloom"_s;
    case RecordingStatus::recording:
        if (systemFailed)
            return u"Идёт запись · звук собеседников прервался — восстанавливаем захват"_s;
        if (micFailed)
            return u"Идёт запись · микрофон прервался — проверьте аудио-устройство"_s;
        if (processingActive)
            return u"Идёт запись · обрабатывается предыдущая…"_s;
        return u"Идёт запись…"_s;
    case RecordingStatus::stopping:
        return u"Останавливаю запись…"_s;
    }
    return u"Sayloom"_s;
}

Dot dot(RecordingStatus status, bool micFailed, bool systemFailed, bool reduceMotion)
{
    const bool recording = status == RecordingStatus::recording;
    Dot dot;
    dot.visible = recording;
    dot.warning = recording && (micFailed || systemFailed);
    dot.pulsing = recording && !dot.warning && !reduceMotion;
    return dot;
}

ToggleEntry toggleEntry(RecordingStatus status)
{
    switch (status) {
    case RecordingStatus::idle:
        return {u"Начать запись"_s, u"record.circle"_s, true};
    case RecordingStatus::recording:
        return {u"Остановить запись"_s, u"stop.circle"_s, true};
    case RecordingStatus::stopping:
        return {u"Останавливаю…"_s, u"stop.circle"_s, false};
    }
    return {};
}

ImportEntries importEntries(bool importing)
{
    if (importing)
        return {u"Идёт импорт записи…"_s, false, true};
    return {u"Импортировать запись…"_s, true, false};
}

QList<CaptureEntry> captureEntries(const QList<ScreenGrab::DisplayInfo> &screens)
{
    QList<CaptureEntry> entries;
    for (qsizetype index = 0; index < screens.size(); ++index) {
        const ScreenGrab::DisplayInfo &screen = screens.at(index);
        const QString title = screens.size() == 1
                                  ? u"Снимок экрана"_s
                                  : u"Снимок "_s + QString::number(index + 1) + u" · "_s + screen.name;
        entries.append({screen.displayID, title});
    }
    return entries;
}

QStringList captureSignature(const QList<ScreenGrab::DisplayInfo> &screens)
{
    QStringList signature;
    for (const ScreenGrab::DisplayInfo &screen : screens)
        signature.append(QString::number(screen.displayID) + u'·' + screen.name);
    return signature;
}

} // namespace StatusItemModel

QString formatRecordingElapsed(double seconds)
{
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(seconds) : 0;
    const qint64 hours = whole / 3600;
    const qint64 minutes = (whole / 60) % 60;
    const qint64 rest = whole % 60;
    if (hours == 0)
        return QString::asprintf("%02lld:%02lld", minutes, rest);
    return QString::asprintf("%lld:%02lld:%02lld", hours, minutes, rest);
}

} // namespace sayloom
