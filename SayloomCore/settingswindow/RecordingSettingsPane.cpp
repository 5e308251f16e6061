#include "settingswindow/RecordingSettingsPane.h"

#include "roster/CallAppDisplayName.h"
#include "settings/AppSettings.h"

using namespace Qt::StringLiterals;

namespace sayloom::RecordingSettingsPane {

namespace {

using Kind = Control::Kind;
namespace Form = SettingsFormControls;

Control toggle(const QString &key, const QString &title, bool defaultFlag, const QString &help = {},
               const QString &enabledBy = {})
{
    Control control;
    control.kind = Kind::toggle;
    control.key = key;
    control.title = title;
    control.help = help;
    control.defaultFlag = defaultFlag;
    control.enabledBy = enabledBy;
    return control;
}

Control slider(const QString &key, const QString &title, double defaultValue, double minimum, double maximum,
               double step, Form::Formatter format, const QString &help = {}, const QString &enabledBy = {})
{
    Control control;
    control.kind = Kind::slider;
    control.key = key;
    control.title = title;
    control.help = help;
    control.defaultValue = defaultValue;
    control.slider = {title, minimum, maximum, step, std::move(format)};
    control.enabledBy = enabledBy;
    return control;
}

Control note(const QString &text)
{
    Control control;
    control.kind = Kind::note;
    control.title = text;
    return control;
}

Control placed(Kind kind)
{
    Control control;
    control.kind = kind;
    return control;
}

QList<Section> build()
{
    namespace K = AppSettings;
    const Form::Formatter seconds = &Form::secondsText;
    const Form::Formatter hours = &Form::hoursText;
    const Form::Formatter wholeSeconds = &Form::wholeSecondsText;
    QList<Section> list;

    list.append({u"Автостарт"_s, QString(),
                 {toggle(K::autoStartKey, u"Автостарт при обнаружении звонка"_s, true,
                         u"Запись начнётся автоматически, когда микрофон займёт приложение звонка, и остановится, когда "
                         u"звонок закончится."_s),
                  note(u"Запись сама стартует и останавливается вместе со звонком."_s), placed(Kind::launchAtLogin)}});

    list.append(
        {u"Параметры автозапуска"_s, K::autoStartKey,
         {toggle(K::confirmAutoStartKey, u"Спрашивать подтверждение перед началом записи"_s, false,
                 u"Когда начнётся звонок, поверх окон появится предложение записать его. Пока вы не согласитесь, запись "
                 u"не ведётся и на диск ничего не пишется. Предложение остаётся на экране всё время звонка — согласиться "
                 u"можно и в середине разговора."_s),
          note(u"Если включено, запись не начнётся, пока вы не подтвердите — без ответа звонок не запишется."_s),
          toggle(K::captureCallAppOnlyKey, u"Писать только звук приложения звонка"_s, true,
                 u"При автозаписи в запись попадёт звук только того приложения, которое ведёт звонок — посторонние "
                 u"уведомления (Slack, Почта, напоминания, системные «дзынь») в неё не просочатся. Если приложение звонка "
                 u"не удаётся определить, записывается весь звук системы, чтобы не потерять разговор."_s),
          slider(K::autoStopGraceKey, u"Задержка остановки"_s, 0.5, 0.5, 120, 0.5, seconds,
                 u"Сколько ждать после конца звонка перед остановкой — чтобы короткие паузы не обрывали запись."_s),
          toggle(K::callSegmentationKey, u"Разделять встречи автоматически"_s, true,
                 u"Если вы переключаетесь с одного звонка на другой, Sayloom завершит текущую встречу и сразу начнёт "
                 u"новую — не дожидаясь полной остановки. Срабатывает по короткой паузе микрофона между звонками (в том "
                 u"числе в одном и том же приложении)."_s),
          note(u"Переход с одного звонка на другой завершает текущую встречу и начинает новую — запись не склеится в одну."_s),
          slider(K::splitGapKey, u"Порог паузы для разделения"_s, 0.1, 0.1, 15, 0.1, seconds,
                 u"Насколько долго микрофон должен освободиться между звонками, чтобы считать это новой встречей. Меньше — "
                 u"ловит более быстрые переключения, но рискует разрезать переподключение к той же встрече."_s,
                 K::callSegmentationKey),
          slider(K::minSegmentKey, u"Мин. длина встречи для разделения"_s, 3, 1, 120, 1, wholeSeconds,
                 u"Слишком короткие фрагменты не дробятся — защита от случайных разрывов."_s, K::callSegmentationKey)}});

    list.append({QString(), QString(), {placed(Kind::microphoneUsers)}});

    list.append({u"Качество записи"_s, QString(),
                 {toggle(K::keepDisplayAwakeKey, u"Не давать экрану гаснуть во время записи"_s, true,
                         u"Пока идёт запись, экран не гаснет и не блокируется по бездействию. Звук собеседников и ваш "
                         u"микрофон пишутся и при погасшем экране — настройка только держит звонок перед глазами. Закрытая "
                         u"крышка и ручное усыпление работают как обычно. Обратная сторона: запись, про которую забыли, "
                         u"остановят только автостопы ниже — до этого экран будет гореть."_s),
                  note(u"Экран не гаснет, пока идёт запись; звук пишется и при погасшем экране."_s)}});

    list.append(
        {u"Интерфейс записи"_s, QString(),
         {toggle(K::recordingPanelKey, u"Плавающая панель во время записи"_s, false,
                 u"Маленькое окно поверх звонка: таймер, кнопки закладок и заметка."_s),
          note(u"Поверх звонка: таймер, отметки, заметка. Выключите, если мешает или подтормаживает."_s),
          toggle(K::recordingPanelShareableKey, u"Показывать панель в демонстрации экрана"_s, false,
                 u"По умолчанию панель скрыта из демонстрации и записи экрана, чтобы ваши заметки не увидели собеседники. "
                 u"Включите, если хотите, чтобы панель была видна — например, чтобы сделать её скриншот. Настройка "
                 u"глобальная: задаётся один раз и применяется ко всем записям."_s,
                 K::recordingPanelKey),
          note(u"Скрытая панель не попадёт в демонстрацию экрана собеседникам. Применяется со следующей записи."_s),
          toggle(liveAutoStartKey, u"Живая расшифровка во время звонка"_s, true,
                 u"Пока идёт запись, черновик текста появляется в карточке встречи через несколько секунд после каждой "
                 u"фразы. Ваш голос подписан «Я», собеседники — по окну «"_s
                     + callAppDisplayName
                     + u"» (если включено чтение «кто говорит»), иначе «Собеседник». После звонка запись расшифровывается "
                       u"заново, с узнаванием голосов, и черновик заменяется. Для черновика нужна скачанная модель "
                       u"Parakeet, даже если основная расшифровка идёт через Whisper; во время звонка она держит в памяти "
                       u"вторую копию этой модели."_s),
          note(u"Черновик текста прямо во время звонка — в карточке встречи; кнопкой там же его можно открыть в отдельном "
               u"окне. Остановить и запустить посреди звонка — кнопкой в карточке или в окне. Применяется со следующей "
               u"записи."_s)}});

    list.append(
        {u"Автоудаление лишних встреч"_s, QString(),
         {toggle(K::deleteJunkMeetingsKey, u"Удалять пустые и слишком короткие встречи"_s, true,
                 u"Пустые встречи (обе дорожки без речи) удаляются у любых записей — кроме тех, где захват собеседников "
                 u"заметно прерывался: там тишина может быть следствием сбоя, а запись — единственной уликой. Слишком "
                 u"короткие автозаписи (короче порога ниже) отбрасываются сразу при остановке, не попадая на расшифровку и "
                 u"суммаризацию. Ручные записи по длине не фильтруются."_s),
          note(u"Пустые встречи удаляются у всех записей; по длине отсекаются только автозаписи."_s),
          slider(K::minMeetingDurationKey, u"Мин. длина автозаписи"_s, 30, 5, 300, 5, seconds,
                 u"Автозаписи короче этого времени удаляются при остановке. Не влияет на ручные записи и на удаление "
                 u"пустых встреч."_s,
                 K::deleteJunkMeetingsKey)}});

    list.append(
        {u"Забытая запись"_s, QString(),
         {toggle(K::finalizeOnSleepKey, u"Останавливать запись при уходе компьютера в сон"_s, true,
                 u"Если компьютер засыпает во время записи (например, вы закрыли крышку и ушли), активная запись "
                 u"аккуратно завершается — а не копит часы тишины до вашего возвращения."_s),
          toggle(K::longReminderKey, u"Напоминать о долгой записи"_s, true,
                 u"Периодическое уведомление о том, что запись всё ещё идёт — на случай, если вы забыли её остановить."_s),
          slider(K::longReminderHoursKey, u"Напоминать каждые"_s, 2, 0.5, 12, 0.5, hours, QString(), K::longReminderKey),
          toggle(K::capLongRecordingsKey, u"Ограничить максимальную длительность"_s, true,
                 u"Крайняя мера: запись, которая идёт дольше лимита, останавливается автоматически — чтобы забытая "
                 u"запись не длилась сутками."_s),
          slider(K::maxHoursKey, u"Максимум"_s, 6, 1, 24, 1, hours, QString(), K::capLongRecordingsKey),
          note(u"Автостоп по сну и лимиту действуют для любых записей, включая ручные."_s)}});
    return list;
}

} // namespace

const QList<Section> &sections()
{
    static const QList<Section> list = build();
    return list;
}

bool defaultFlagOf(const QString &key)
{
    for (const Section &section : sections()) {
        for (const Control &control : section.controls) {
            if (control.kind == Kind::toggle && control.key == key)
                return control.defaultFlag;
        }
    }
    return true;
}

bool flagValue(const Control &control)
{
    return AppSettings::flag(control.key, control.defaultFlag);
}

double numberValue(const Control &control)
{
    return AppSettings::positiveNumber(control.key, control.defaultValue);
}

bool isEnabled(const Section &section, const Control &control)
{
    if (!section.enabledBy.isEmpty() && !AppSettings::flag(section.enabledBy, defaultFlagOf(section.enabledBy)))
        return false;
    if (!control.enabledBy.isEmpty() && !AppSettings::flag(control.enabledBy, defaultFlagOf(control.enabledBy)))
        return false;
    return true;
}

} // namespace sayloom::RecordingSettingsPane
