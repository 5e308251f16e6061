#include "interfacekit/SectionCard.h"

#include "interfacekit/KitStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace sayloom {

namespace {

// Draws the symbol centred in its own rectangle.
class SymbolView : public QWidget {
public:
    SymbolView(const QString &symbol, const QColor &color, int side, QWidget *parent)
        : QWidget(parent), m_pixmap(Symbols::pixmap(symbol, color, side))
    {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_pixmap.isNull())
            return;
        QPainter painter(this);
        painter.drawPixmap((width() - m_pixmap.width()) / 2, (height() - m_pixmap.height()) / 2, m_pixmap);
    }

private:
    QPixmap m_pixmap;
};

} // namespace

SectionCard::SectionCard(QWidget *content, QWidget *parent)
    : QWidget(parent), m_content(content)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(content, 0, Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SectionCard::paintEvent(QPaintEvent *)
{
    paintPanel(this, 12, KitColors::controlBackground(palette()), KitColors::primary(palette(), 0.07));
}

SectionHeader::SectionHeader(const QString &icon, const QString &title, const QColor &tint, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_tint(tint)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(9);
    m_badge = new SymbolView(icon, tint, 24, this);
    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(TextStyles::font(TextStyle::title3, QFont::DemiBold));
    layout->addWidget(m_badge, 0, Qt::AlignVCenter);
    layout->addWidget(m_title, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString SectionHeader::title() const
{
    return m_title->text();
}

QRect SectionHeader::badgeRect() const
{
    return m_badge->geometry();
}

void SectionHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(m_badge->geometry()), 7, 7);
    painter.fillPath(path, KitColors::withOpacity(m_tint, 0.12));
}

MetaPill::MetaPill(const QString &icon, const QString &text, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(9, 4, 9, 4);
    layout->setSpacing(5);
    const QFont caption = TextStyles::font(TextStyle::caption);
    const QColor color = KitColors::secondary(palette());
    layout->addWidget(new SymbolView(icon, color, QFontMetrics(caption).height(), this), 0, Qt::AlignVCenter);
    m_text = new QLabel(text, this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(caption);
    KitColors::setTextColor(m_text, color);
    layout->addWidget(m_text, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString MetaPill::text() const
{
    return m_text->text();
}

void MetaPill::paintEvent(QPaintEvent *)
{
    const double radius = height() / 2.0;
    paintPanel(this, radius, KitColors::secondary(palette(), 0.12), std::nullopt);
}

} // namespace sayloom
