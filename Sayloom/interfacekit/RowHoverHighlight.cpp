#include "interfacekit/RowHoverHighlight.h"

#include "interfacekit/KitStyle.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace sayloom {

namespace {

class HighlightShape : public QWidget {
public:
    HighlightShape(QWidget *parent, double radius, const RowHoverHighlight *owner)
        : QWidget(parent), m_radius(radius), m_owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_owner->isShown())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(path, KitColors::primary(palette(), 0.06));
    }

private:
    double m_radius;
    const RowHoverHighlight *m_owner;
};

} // namespace

RowHoverHighlight::RowHoverHighlight(QWidget *row, double horizontalOutset, double verticalOutset, double cornerRadius, bool enabled)
    : QObject(row), m_row(row), m_horizontalOutset(horizontalOutset), m_verticalOutset(verticalOutset),
      m_cornerRadius(cornerRadius), m_enabled(enabled)
{
    row->setAttribute(Qt::WA_Hover);
    if (QWidget *parent = row->parentWidget()) {
        m_highlight = new HighlightShape(parent, cornerRadius, this);
        m_highlight->stackUnder(row);
        m_highlight->show();
        follow();
    }
    row->installEventFilter(this);
}

bool RowHoverHighlight::isShown() const
{
    return m_hovered && m_enabled;
}

void RowHoverHighlight::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    if (m_highlight)
        m_highlight->update();
}

void RowHoverHighlight::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    if (m_highlight)
        m_highlight->update();
}

void RowHoverHighlight::follow()
{
    if (!m_highlight || !m_row)
        return;
    const int h = int(std::lround(m_horizontalOutset));
    const int v = int(std::lround(m_verticalOutset));
    m_highlight->setGeometry(m_row->geometry().adjusted(-h, -v, h, v));
    m_highlight->stackUnder(m_row);
}

bool RowHoverHighlight::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_row) {
        switch (event->type()) {
        case QEvent::Enter:
            // A drag passing over the row leaves it as it was.
            if (QGuiApplication::mouseButtons() == Qt::NoButton)
                setHovered(true);
            break;
        case QEvent::Leave:
            setHovered(false);
            break;
        case QEvent::Move:
        case QEvent::Resize:
            follow();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace sayloom
