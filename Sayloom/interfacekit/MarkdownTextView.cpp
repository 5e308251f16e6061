#include "interfacekit/MarkdownTextView.h"

#include "interfacekit/KitStyle.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTextDocument>

#include <cmath>
#include <limits>

namespace sayloom {

MarkdownTextView::MarkdownTextView(QWidget *parent, MarkdownDocument::Theme theme)
    : SelectableTextView(parent), m_theme(theme)
{
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &url) { MarkdownLinks::open(url); });
}

void MarkdownTextView::apply(const QString &markdown)
{
    if (m_renderedMarkdown == markdown)
        return;
    m_renderedMarkdown = markdown;
    m_lastHeight = 0;
    m_measured.clear();
    render();
    updateGeometry();
}

void MarkdownTextView::render()
{
    if (!m_renderedMarkdown)
        return;
    ++m_renderCount;
    MarkdownDocument::render(*document(), *m_renderedMarkdown, TextStyles::font(TextStyle::body), palette(), m_theme);
}

void MarkdownTextView::changeEvent(QEvent *event)
{
    // The colours of the text follow the appearance.
    if (event->type() == QEvent::PaletteChange && m_renderedMarkdown) {
        m_measured.clear();
        render();
    }
    SelectableTextView::changeEvent(event);
}

std::optional<QSizeF> MarkdownTextView::measure(std::optional<double> width)
{
    double wanted = width ? *width : boundsWidth();
    if (width && *width <= 0)
        return QSizeF(0, m_lastHeight);
    if (width && *width >= std::numeric_limits<double>::max())
        return QSizeF(std::numeric_limits<double>::infinity(), m_lastHeight);
    if (!(wanted > 0) || !std::isfinite(wanted))
        wanted = boundsWidth() > 0 ? boundsWidth() : 400;
    for (const QSizeF &entry : m_measured) {
        if (entry.width() == wanted) {
            m_lastHeight = entry.height();
            return entry;
        }
    }
    const double height = layOut(wanted).height();
    m_lastHeight = height;
    m_measured.prepend(QSizeF(wanted, height));
    if (m_measured.size() > cachedWidths)
        m_measured.removeLast();
    return QSizeF(wanted, height);
}

QMenu *MarkdownTextView::buildContextMenu(const QPoint &position)
{
    QMenu *menu = createStandardContextMenu(position);
    if (m_menuActions.isEmpty())
        return menu;
    if (!menu)
        menu = new QMenu(this);
    if (!menu->actions().isEmpty())
        menu->addSeparator();
    for (qsizetype i = 0; i < m_menuActions.size(); ++i) {
        QAction *action = menu->addAction(m_menuActions[i].title);
        connect(action, &QAction::triggered, this, [this, i] {
            // The actions may have been replaced while the menu was open.
            if (i < m_menuActions.size() && m_menuActions[i].handler)
                m_menuActions[i].handler();
        });
    }
    return menu;
}

void MarkdownTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = buildContextMenu(event->pos());
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

MarkdownText::MarkdownText(const QString &text, QWidget *parent)
    : MarkdownTextView(parent, MarkdownDocument::Theme::chat)
{
    apply(text);
}

} // namespace sayloom
