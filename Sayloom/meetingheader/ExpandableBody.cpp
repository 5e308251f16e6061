#include "meetingheader/ExpandableBody.h"

#include "interfacekit/KitStyle.h"
#include "meetingheader/DerivedTextEditing.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>

#include <cmath>

namespace sayloom {

namespace {

constexpr int spacing = 8;

// The fade over the bottom edge of a cut body; transparent for the mouse.
class Fade : public QWidget {
public:
    Fade(const QColor &color, QWidget *parent) : QWidget(parent), m_color(color)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, KitColors::withOpacity(m_color, 0));
        gradient.setColorAt(1, m_color);
        painter.fillRect(rect(), gradient);
    }

private:
    QColor m_color;
};

} // namespace

ExpandableBody::ExpandableBody(QWidget *content, double collapsedMaxHeight, const QColor &fadeBackground, QWidget *parent)
    : QWidget(parent), m_content(content), m_collapsedMaxHeight(collapsedMaxHeight), m_fadeBackground(fadeBackground)
{
    m_viewport = new QWidget(this);
    m_content->setParent(m_viewport);
    m_fade = new Fade(fadeBackground, m_viewport);
    m_toggle = new QPushButton(this);
    m_toggle->setFlat(true);
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setFont(TextStyles::font(TextStyle::callout, QFont::Medium));
    KitColors::setTextColor(m_toggle, KitColors::brandTeal(palette()));
    connect(m_toggle, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
    m_viewport->installEventFilter(this);
    m_content->installEventFilter(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    remeasure();
}

bool ExpandableBody::isOverflowing() const
{
    return ExpandableBodyRules::isOverflowing(m_contentHeight, m_collapsedMaxHeight);
}

bool ExpandableBody::isFadeShown() const
{
    return !m_expanded && isOverflowing();
}

QString ExpandableBody::toggleText() const
{
    if (!isOverflowing())
        return QString();
    return m_expanded ? ExpandableBodyRules::collapseTitle : ExpandableBodyRules::expandTitle;
}

int ExpandableBody::shownHeight() const
{
    const double height = isFadeShown() ? m_collapsedMaxHeight : m_contentHeight;
    return int(std::ceil(height));
}

void ExpandableBody::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    place();
}

double ExpandableBody::measure(int width) const
{
    if (width <= 0)
        return m_content->sizeHint().height();
    return m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : m_content->sizeHint().height();
}

void ExpandableBody::remeasure()
{
    const double height = measure(width());
    if (height != m_contentHeight)
        m_contentHeight = height;
    place();
}

void ExpandableBody::place()
{
    const int shown = shownHeight();
    m_viewport->setGeometry(0, 0, width(), shown);
    m_content->setGeometry(0, 0, width(), int(std::ceil(m_contentHeight)));
    m_fade->setVisible(isFadeShown());
    m_fade->setGeometry(0, shown - int(ExpandableBodyRules::fadeHeight), width(), int(ExpandableBodyRules::fadeHeight));
    m_fade->raise();
    m_toggle->setVisible(isOverflowing());
    m_toggle->setText(toggleText());
    m_toggle->setIcon(QIcon(Symbols::pixmap(m_expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                                            KitColors::brandTeal(palette()), 12)));
    if (isOverflowing()) {
        const QSize toggleSize = m_toggle->sizeHint();
        m_toggle->setGeometry(0, shown + spacing, toggleSize.width(), toggleSize.height());
    }
    updateGeometry();
}

int ExpandableBody::heightForWidth(int width) const
{
    const double content = measure(width);
    const bool overflowing = ExpandableBodyRules::isOverflowing(content, m_collapsedMaxHeight);
    const int shown = int(std::ceil(!m_expanded && overflowing ? m_collapsedMaxHeight : content));
    return overflowing ? shown + spacing + m_toggle->sizeHint().height() : shown;
}

QSize ExpandableBody::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : m_content->sizeHint().width();
    return {width, heightForWidth(width)};
}

QSize ExpandableBody::minimumSizeHint() const
{
    return {0, 0};
}

void ExpandableBody::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    remeasure();
}

bool ExpandableBody::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest && (watched == m_viewport || watched == m_content)) {
        const double height = measure(width());
        if (height != m_contentHeight) {
            m_contentHeight = height;
            place();
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace sayloom
