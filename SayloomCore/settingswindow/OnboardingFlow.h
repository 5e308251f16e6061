#pragma once

#include <QString>

namespace sayloom {

// The four steps of the first-run sheet (the name, the microphone, screen recording, automatic
// recording) and how its buttons move between them. Nothing holds the user back: every step can
// be passed without acting.
class OnboardingFlow {
public:
    static constexpr int stepCount = 4;

    enum class Move { stepped, finish };

    int step() const { return m_step; }
    // "Дальше" (and Return in the name field): the next step, or finish on the last one.
    Move advance();
    // "Назад": the step before; nothing on the first.
    void back();

    // "Пропустить настройку" on the first step, "Назад" on the others; both finish or go back.
    QString leftButtonTitle() const;
    bool leftButtonFinishes() const { return m_step == 0; }
    // "Дальше" before the last step, "Готово" on it.
    QString rightButtonTitle() const;

    struct Step {
        QString iconName;
        QString title;
        QString text;
    };
    static Step describe(int step);

    // Texts of the steps' controls.
    static inline const QString namePlaceholder = QStringLiteral("Например, Анна");
    static inline const QString nameLabel = QStringLiteral("Ваше имя");
    static inline const QString autoStartToggle = QStringLiteral("Автостарт при обнаружении звонка");
    static inline const QString launchAtLoginToggle = QStringLiteral("Запускать Sayloom при входе в систему");
    static inline const QString autoStartNote =
        QStringLiteral("Автозапись срабатывает, только когда приложение уже запущено, — поэтому автозапуск при входе идёт с ней в паре.");
    static inline const QString loginItemErrorPrefix = QStringLiteral("Не удалось изменить автозапуск: ");

private:
    int m_step = 0;
};

} // namespace sayloom
