#include "DirectoryViewParts.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace sayloom::DirectoryViewParts {
namespace {

// The names of the Adwaita icons that stand for the directory views' symbols.
QString themeName(const QString &symbol)
{
    static const QHash<QString, QString> names = {
        {u"person.2.slash"_s, u"legacy/system-users-symbolic"_s},
        {u"arrow.right"_s, u"actions/go-next-symbolic"_s},
        {u"checkmark.circle"_s, u"emblems/emblem-ok-symbolic"_s},
        {u"checkmark.circle.fill"_s, u"emblems/emblem-ok-symbolic"_s},
        {u"xmark.octagon"_s, u"status/dialog-error-symbolic"_s},
        {u"exclamationmark.circle"_s, u"status/dialog-warning-symbolic"_s},
        {u"hand.raised"_s, u"actions/action-unavailable-symbolic"_s},
        {u"arrow.up.circle"_s, u"actions/go-up-symbolic"_s},
        {u"lock"_s, u"status/changes-prevent-symbolic"_s},
    };
    return names.value(symbol, symbol);
}

} // namespace

QLabel *text(const QString &text, TextStyle style, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(TextStyles::font(style));
    label->setWordWrap(true);
    KitColors::setTextColor(label, color);
    return label;
}

QPixmap pixmap(const QString &symbol, const QColor &color, int size)
{
    return Symbols::pixmap(themeName(symbol), color, size);
}

QLabel *symbol(const QString &symbol, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(symbol);
    label->setPixmap(pixmap(symbol, color, size));
    label->setFixedSize(size, size);
    return label;
}

QWidget *labelled(const QString &symbolName, const QString &caption, TextStyle style, const QColor &color, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const int size = QFontMetrics(TextStyles::font(style)).height();
    layout->addWidget(symbol(symbolName, color, size, row), 0, Qt::AlignTop);
    layout->addWidget(text(caption, style, color, row), 1);
    return row;
}

QColor green()
{
    return QColor(0x2e, 0x9d, 0x4f);
}

QColor red()
{
    return QColor(0xd7, 0x3a, 0x32);
}

QColor orange()
{
    return QColor(0xe0, 0x7b, 0x12);
}

} // namespace sayloom::DirectoryViewParts
