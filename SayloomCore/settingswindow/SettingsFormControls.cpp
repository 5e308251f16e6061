#include "settingswindow/SettingsFormControls.h"

#include <cmath>

namespace sayloom::SettingsFormControls {

namespace {

// Two doubles that stand for the same written number.
bool nearlyEqual(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a));
}

bool isWhole(double x)
{
    return nearlyEqual(x, std::round(x));
}

} // namespace

int stepDecimals(double step)
{
    if (!(step > 0))
        return 0;
    double scaled = step;
    for (int decimals = 0; decimals < 6; ++decimals) {
        if (isWhole(scaled))
            return decimals;
        scaled *= 10;
    }
    return 6;
}

double snapped(double value, double step)
{
    if (!(step > 0))
        return value;
    const double multiple = step * std::round(value / step);
    const double scale = std::pow(10.0, stepDecimals(step));
    return std::round(multiple * scale) / scale;
}

int positionOf(double value, double step)
{
    if (!(step > 0))
        return int(std::lround(value));
    return int(std::lround(value / step));
}

double valueAt(int position, double step)
{
    if (!(step > 0))
        return position;
    return snapped(position * step, step);
}

QString secondsText(double seconds)
{
    QString number;
    if (isWhole(seconds))
        number = QString::asprintf("%.0f", seconds);
    else if (isWhole(seconds * 10))
        number = QString::asprintf("%.1f", seconds);
    else
        number = QString::asprintf("%.2f", seconds);
    return number + QStringLiteral(" сек");
}

QString hoursText(double hours)
{
    const QString number = isWhole(hours) ? QString::asprintf("%.0f", hours) : QString::asprintf("%.1f", hours);
    return number + QStringLiteral(" ч");
}

QString wholeSecondsText(double seconds)
{
    return QString::number(qint64(std::trunc(seconds))) + QStringLiteral(" сек");
}

} // namespace sayloom::SettingsFormControls
