#include "projects/ProjectViewStyle.h"

#include "interfacekit/KitStyle.h"
#include "records/Project.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace sayloom::ProjectViewStyle {

QColor paletteColor(int index, const QPalette &palette)
{
    return KitColors::speakerColor(SpeakerColor::palette(index), palette);
}

QColor projectColor(const Project &project, const QPalette &palette)
{
    return paletteColor(ProjectViewTexts::paletteIndex(project), palette);
}

QColor statusColor(ProjectViewTexts::StatusTint tint, const QPalette &palette)
{
    const bool dark = KitColors::isDark(palette);
    switch (tint) {
    case ProjectViewTexts::StatusTint::green:
        return dark ? QColor::fromRgbF(0.19f, 0.82f, 0.35f) : QColor::fromRgbF(0.20f, 0.78f, 0.35f);
    case ProjectViewTexts::StatusTint::orange:
        return dark ? QColor::fromRgbF(1.0f, 0.62f, 0.04f) : QColor::fromRgbF(1.0f, 0.58f, 0.0f);
    case ProjectViewTexts::StatusTint::secondary:
        break;
    }
    return KitColors::secondary(palette);
}

QColor accent(const QPalette &palette)
{
    return palette.color(QPalette::Highlight);
}

QPixmap symbol(const QString &name, const QColor &color, int size)
{
    // The desktop's symbolic icons that stand for the symbols these views name.
    static const QHash<QString, QString> themeNames = {
        {u"folder.fill"_s, u"places/folder-symbolic"_s},
        {u"folder.fill.badge.plus"_s, u"status/folder-drag-accept-symbolic"_s},
        {u"folder.badge.plus"_s, u"actions/folder-new-symbolic"_s},
        {u"chevron.down"_s, u"ui/pan-down-symbolic"_s},
        {u"chevron.right"_s, u"ui/pan-end-symbolic"_s},
        {u"paintpalette"_s, u"actions/color-select-symbolic"_s},
        {u"list.bullet"_s, u"actions/view-list-bullet-symbolic"_s},
        {u"list.bullet.indent"_s, u"actions/view-list-symbolic"_s},
        {u"arrow.turn.down.right"_s, u"actions/go-jump-symbolic"_s},
        {u"info.circle"_s, u"actions/help-about-symbolic"_s},
    };
    return Symbols::pixmap(themeNames.value(name, name), color, size);
}

QIcon symbolIcon(const QString &name, const QColor &color, int size)
{
    const QPixmap pixmap = symbol(name, color, size);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

} // namespace sayloom::ProjectViewStyle
