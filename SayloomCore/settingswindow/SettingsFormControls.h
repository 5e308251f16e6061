#pragma once

#include <QString>

#include <functional>

namespace sayloom {

// The arithmetic and texts of the settings panes' shared controls: the slider row whose value
// snaps to a step and shows as text, its formatters, and the notice the language-model panes show
// while the language model is off.
namespace SettingsFormControls {

// The decimals a step is written with: the fewest (up to 6) at which it is a whole number.
int stepDecimals(double step);
// The value the slider row stores for a slider value: with a positive step, step × the nearest
// whole multiple (halves away from zero), rounded to the step's decimals so that 0.1 × 3 is 0.3
// exactly as written; a step of 0 or less gives the value unchanged.
double snapped(double value, double step);

// A slider over whole steps: position k stands for k × step. The positions of a range's ends
// and the value of one position (snapped as above).
int positionOf(double value, double step);
double valueAt(int position, double step);

// "30 сек", "0.5 сек", "0.25 сек": no decimals for a whole number, one for a tenth, else two;
// compared with a tolerance so that a value stored as 0.30000000000000004 reads "0.3 сек".
QString secondsText(double seconds);
// "2 ч", "1.5 ч".
QString hoursText(double hours);
// The value cut to a whole number (towards zero) and " сек": "3 сек".
QString wholeSecondsText(double seconds);

using Formatter = std::function<QString(double)>;

// A slider row's description.
struct Slider {
    QString title;
    double minimum = 0;
    double maximum = 1;
    double step = 0;
    Formatter format;
};

// The notice in place of the language-model panes while "sayloom.llm.enabled" is false.
inline const QString llmDisabledTitle = QStringLiteral("Языковая модель выключена");
inline const QString llmDisabledDescription =
    QStringLiteral("Включите «Улучшать транскрипт через LLM» в разделе «Языковая модель», чтобы настроить эти параметры.");

} // namespace SettingsFormControls

} // namespace sayloom
