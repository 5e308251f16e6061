#include "settingswindow/OnboardingFlow.h"

using namespace Qt::StringLiterals;

namespace sayloom {

OnboardingFlow::Move OnboardingFlow::advance()
{
    if (m_step >= stepCount - 1)
        return Move::finish;
    ++m_step;
    return Move::stepped;
}

void OnboardingFlow::back()
{
    if (m_step > 0)
        --m_step;
}

QString OnboardingFlow::leftButtonTitle() const
{
    return m_step == 0 ? u"Пропустить настройку"_s : u"Назад"_s;
}

QString OnboardingFlow::rightButtonTitle() const
{
    return m_step < stepCount - 1 ? u"Дальше"_s : u"Готово"_s;
}

OnboardingFlow::Step OnboardingFlow::describe(int step)
{
    switch (step) {
    case 0:
        return {u"user-identity"_s, u"Как вас зовут?"_s,
                u"В расшифровках вы по-прежнему будете обозначены как «Я». Имя нужно, чтобы ассистент понимал, где речь "
                u"о вас («что я обещал», «что мне поручили»), и чтобы подписать ваш голосовой отпечаток. Можно пропустить "
                u"и задать позже в настройках."_s};
    case 1:
        return {u"audio-input-microphone"_s, u"Доступ к микрофону"_s,
                u"Микрофон записывает ваш голос. Без него встреча запишется только со стороны собеседников — вашей речи "
                u"в расшифровке не будет."_s};
    case 2:
        return {u"camera-photo"_s, u"Доступ к записи экрана"_s,
                u"Запись экрана нужна только для снимков окна звонка. Звук собеседников Sayloom записывает и без неё — "
                u"отдельного разрешения для этого не нужно."_s};
    default:
        return {u"media-record"_s, u"Записывать звонки автоматически"_s,
                u"Sayloom сам начнёт запись, когда звонок займёт микрофон, и остановит её, когда разговор закончится. "
                u"Выключите, если хотите запускать запись вручную — переключить можно в любой момент в настройках."_s};
    }
}

} // namespace sayloom
