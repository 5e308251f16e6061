#include "attachments/AttachmentDropTarget.h"

#include "attachments/MaterialsImport.h"
#include "interfacekit/KitStyle.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

constexpr int pageInset = 8;

} // namespace

AttachmentDropTarget::AttachmentDropTarget(QWidget *page, AttachmentStore::Owner owner, ModelContext *context,
                                           const QString &prompt)
    : QWidget(page), m_page(page), m_owner(std::move(owner)), m_context(context),
      m_fade(new QGraphicsOpacityEffect(this)), m_fading(new QPropertyAnimation(m_fade, "opacity", this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const QColor teal = KitColors::brandTeal(palette());
    auto *column = new QVBoxLayout(this);
    column->setSpacing(6);
    column->addStretch();
    auto *symbol = new QLabel(this);
    symbol->setPixmap(Symbols::pixmap(u"paperclip"_s, teal, 26));
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol);
    m_prompt = new QLabel(prompt, this);
    m_prompt->setFont(TextStyles::font(TextStyle::body, QFont::DemiBold));
    m_prompt->setAlignment(Qt::AlignCenter);
    KitColors::setTextColor(m_prompt, teal);
    column->addWidget(m_prompt);
    m_hint = new QLabel(u"Ассистент прочитает файл вместе с транскриптом."_s, this);
    m_hint->setFont(TextStyles::font(TextStyle::callout));
    m_hint->setAlignment(Qt::AlignCenter);
    KitColors::setTextColor(m_hint, KitColors::withOpacity(teal, 0.7));
    column->addWidget(m_hint);
    column->addStretch();

    m_fade->setOpacity(0);
    setGraphicsEffect(m_fade);
    m_fading->setDuration(120);
    m_fading->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_fading, &QPropertyAnimation::finished, this, [this] {
        if (!m_targeted)
            hide();
    });
    hide();
    page->setAcceptDrops(true);
    page->installEventFilter(this);
    followPage();
}

QString AttachmentDropTarget::prompt() const
{
    return m_prompt->text();
}

QString AttachmentDropTarget::hint() const
{
    return m_hint->text();
}

void AttachmentDropTarget::followPage()
{
    setGeometry(m_page->rect().adjusted(pageInset, pageInset, -pageInset, -pageInset));
}

void AttachmentDropTarget::setTargeted(bool targeted)
{
    if (targeted == m_targeted)
        return;
    m_targeted = targeted;
    if (targeted) {
        followPage();
        raise();
        show();
    }
    m_fading->stop();
    m_fading->setStartValue(m_fade->opacity());
    m_fading->setEndValue(targeted ? 1.0 : 0.0);
    m_fading->start();
}

bool AttachmentDropTarget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_page)
        return false;
    switch (event->type()) {
    case QEvent::Resize:
        followPage();
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (!drag->mimeData()->hasUrls())
            return false;
        drag->acceptProposedAction();
        if (event->type() == QEvent::DragEnter)
            setTargeted(true);
        return true;
    }
    case QEvent::DragLeave:
        setTargeted(false);
        return true;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        setTargeted(false);
        drop->acceptProposedAction();
        AttachmentImport::importDropped(drop->mimeData(), m_owner, m_context);
        return true;
    }
    default:
        return false;
    }
}

void AttachmentDropTarget::paintEvent(QPaintEvent *)
{
    const QColor teal = KitColors::brandTeal(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The brand tint (12 % teal) at 94 %, over whatever the page shows.
    painter.setBrush(KitColors::withOpacity(teal, 0.12 * 0.94));
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
    painter.setPen(QPen(teal, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
}

} // namespace sayloom
