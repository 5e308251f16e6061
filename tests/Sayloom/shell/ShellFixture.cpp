#include "ShellFixture.h"

#include <QAbstractButton>
#include <QLabel>

namespace sayloom::testing {

QStringList clippedTexts(QWidget &root)
{
    QStringList clipped;
    for (QLabel *label : root.findChildren<QLabel *>()) {
        if (!label->isVisibleTo(&root) || label->text().isEmpty() || label->wordWrap())
            continue;
        if (label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width())
            clipped.append(label->text());
    }
    for (QAbstractButton *button : root.findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(&root) || button->text().isEmpty())
            continue;
        if (button->fontMetrics().horizontalAdvance(button->text()) > button->width())
            clipped.append(button->text());
    }
    return clipped;
}

} // namespace sayloom::testing
