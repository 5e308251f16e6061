#include "SharedDirectoryTexts.h"

#include "foundation/IcuDateText.h"
#include "foundation/RussianCount.h"

using namespace Qt::StringLiterals;

namespace sayloom::SharedDirectoryTexts {

QString peopleWord(qint64 count)
{
    static const QString many = u"человек"_s, few = u"человека"_s;
    return russianCountForm(count, many, few, many);
}

QString syncedStatus(qint64 records, bool sent)
{
    return u"В каталоге "_s + QString::number(records) + u' ' + peopleWord(records)
        + (sent ? u", ваши данные отправлены"_s : QString());
}

QString lastExchange(const std::optional<QDateTime> &lastSync, const QTimeZone &zone, const QByteArray &locale)
{
    if (!lastSync || !lastSync->isValid())
        return u"Ещё не синхронизировались"_s;
    return u"Последний обмен: "_s
        + icuStyleText(IcuDateStyle::shortStyle, IcuDateStyle::shortStyle, Date::fromDateTime(*lastSync), zone, locale);
}

QString publishTitle(qint64 count)
{
    if (count == 0)
        return u"Публиковать пока некого"_s;
    return u"Опубликовать "_s + QString::number(count) + u' ' + peopleWord(count) + u'?';
}

QString publishMessage(const QStringList &names)
{
    if (names.isEmpty())
        return u"Ни у кого из названных людей нет голосовых отпечатков — отправлять нечего."_s;
    QString text = u"В каталог уедут голоса, имена и должности: "_s + names.mid(0, 12).join(u", "_s);
    if (names.size() > 12)
        text += u" и ещё "_s + QString::number(names.size() - 12);
    return text + u".\n\nЭто биометрия людей, которые о каталоге не знают. Репозиторий должен быть приватным. "_s
        + u"Отдельного человека можно исключить в его карточке, а весь свой вклад — отозвать здесь же."_s;
}

QString strengthText(RecognitionConfidence confidence)
{
    switch (confidence) {
    case RecognitionConfidence::high: return u"уверенное совпадение"_s;
    case RecognitionConfidence::medium: return u"среднее совпадение"_s;
    case RecognitionConfidence::low: return u"слабое совпадение"_s;
    }
    return {};
}

QString matchDescription(const SharedSuggestions::Suggestion &suggestion)
{
    QString strength = strengthText(suggestion.confidence);
    if (suggestion.contributorCount >= 2)
        strength += u", голос подтверждают "_s + QString::number(suggestion.contributorCount) + u" участника команды"_s;
    return strength;
}

} // namespace sayloom::SharedDirectoryTexts
