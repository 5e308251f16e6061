#include "meetingheader/HeaderTexts.h"

#include "records/Speaker.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

HeaderTier headerTierForWidth(double width)
{
    if (!(width > 0))
        return HeaderTier::wide;
    if (width < 470)
        return HeaderTier::stacked;
    if (width < 640)
        return HeaderTier::compact;
    return HeaderTier::wide;
}

namespace RecognitionChips {

Chip similarity(VoiceSimilarity similarity)
{
    switch (similarity) {
    case VoiceSimilarity::veryClose:
        return {u"почти неотличимы"_s, Tint::green};
    case VoiceSimilarity::close:
        return {u"очень похожи"_s, Tint::orange};
    case VoiceSimilarity::somewhat:
        break;
    }
    return {u"заметно похожи"_s, Tint::secondary};
}

Chip confidence(RecognitionConfidence confidence)
{
    switch (confidence) {
    case RecognitionConfidence::high:
        return {u"уверенно"_s, Tint::green};
    case RecognitionConfidence::medium:
        return {u"средне"_s, Tint::orange};
    case RecognitionConfidence::low:
        break;
    }
    return {u"слабо"_s, Tint::secondary};
}

Tint doubtTint(float gap)
{
    if (gap >= 0.2f)
        return Tint::red;
    if (gap >= 0.1f)
        return Tint::orange;
    return Tint::yellow;
}

QString doubtTooltip(const QString &name)
{
    return u"Голос в этой реплике ближе к участнику «"_s + name
           + u"», чем к текущему. Проверьте, верно ли определён спикер — при необходимости перенесите реплику через меню «…»."_s;
}

QString doubtAccessibilityLabel(const QString &name)
{
    return u"Сомнительная принадлежность: похоже на "_s + name;
}

QString confidenceExplanation(std::optional<float> distance, RecognitionConfidence confidence)
{
    QString sentence;
    switch (confidence) {
    case RecognitionConfidence::high:
        sentence = u"Голос уверенно совпал с сохранённым отпечатком."_s;
        break;
    case RecognitionConfidence::medium:
        sentence = u"Голос совпал, но не идеально — проверьте, тот ли это участник."_s;
        break;
    case RecognitionConfidence::low:
        sentence = u"Совпадение слабое — возможно, узнан неверно. Проверьте и при необходимости переназначьте."_s;
        break;
    }
    if (!distance)
        return sentence;
    return sentence + u" Расстояние "_s + QString::asprintf("%.3f", double(*distance)) + u" (чем меньше, тем точнее)."_s;
}

} // namespace RecognitionChips

namespace BulkEditTexts {

QString linesWord(qint64 count)
{
    const qint64 n = count < 0 ? -count : count;
    if (n % 10 == 1 && n % 100 != 11)
        return u"реплика"_s;
    if (n % 10 >= 2 && n % 10 <= 4 && !(n % 100 >= 12 && n % 100 <= 14))
        return u"реплики"_s;
    return u"реплик"_s;
}

ConfirmationTexts forDelete(const BulkDelete &request)
{
    return {u"Удалить "_s + QString::number(request.blocks) + u' ' + linesWord(request.blocks) + u" из транскрипта?"_s,
            u"Реплики будут удалены без возможности восстановить — кроме как повторно распознать встречу заново."_s,
            u"Удалить"_s, true};
}

ConfirmationTexts forReassign(const BulkReassign &request)
{
    return {u"Перенести реплики "_s + QString::number(request.sources) + u" участников к «"_s + request.targetName + u"»?"_s,
            u"Выбраны реплики разных голосов. Все они станут репликами «"_s + request.targetName
                + u"», и голос этого участника во встрече будет запомнен по ним — проверьте, что среди них нет чужих."_s,
            u"Перенести"_s, false};
}

ConfirmationTexts forNaming(const NamingTarget &request)
{
    return {u"Отдать реплики "_s + QString::number(request.sources) + u" участников одному новому участнику?"_s,
            u"Выбраны реплики разных голосов. Все они станут репликами одного участника, и его голос во встрече будет "
            u"запомнен по ним — проверьте, что среди них нет чужих."_s,
            u"Продолжить"_s, false};
}

} // namespace BulkEditTexts

namespace SpeakerFilter {

QSet<QUuid> unnamedIDs(const QList<Speaker> &participants)
{
    QSet<QUuid> ids;
    for (const Speaker &participant : participants) {
        if (!participant.isNamed())
            ids.insert(participant.id());
    }
    return ids;
}

QSet<QUuid> effectiveSelection(const QSet<QUuid> &selection, const QList<Speaker> &participants)
{
    QSet<QUuid> effective;
    for (const Speaker &participant : participants) {
        if (selection.contains(participant.id()))
            effective.insert(participant.id());
    }
    return effective;
}

QString buttonTitle(const QSet<QUuid> &selection, const QList<Speaker> &participants)
{
    const QSet<QUuid> effective = effectiveSelection(selection, participants);
    if (effective.isEmpty())
        return u"Все"_s;
    if (effective.size() == 1) {
        for (const Speaker &participant : participants) {
            if (effective.contains(participant.id()))
                return participant.displayName();
        }
    }
    return u"Выбрано: "_s + QString::number(effective.size());
}

bool allChecked(const QSet<QUuid> &selection, const QList<Speaker> &participants)
{
    return effectiveSelection(selection, participants).isEmpty();
}

bool unnamedChecked(const QSet<QUuid> &selection, const QList<Speaker> &participants)
{
    const QSet<QUuid> unnamed = unnamedIDs(participants);
    return !unnamed.isEmpty() && effectiveSelection(selection, participants) == unnamed;
}

QSet<QUuid> toggled(QSet<QUuid> selection, const QUuid &participant)
{
    if (!selection.remove(participant))
        selection.insert(participant);
    return selection;
}

} // namespace SpeakerFilter

FavoriteLook favoriteLook(bool isFavorite)
{
    if (isFavorite)
        return {u"В избранном"_s, u"star.fill"_s, u"Убрать из избранного"_s};
    return {u"В избранное"_s, u"star"_s, u"Добавить в избранное"_s};
}

} // namespace sayloom
