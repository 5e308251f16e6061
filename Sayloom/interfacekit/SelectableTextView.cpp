#include "interfacekit/SelectableTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QTextDocument>

#include <cmath>

namespace sayloom {

SelectableTextView::SelectableTextView(QWidget *parent)
    : QTextBrowser(parent)
{
    setFrameShape(QFrame::NoFrame);
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    document()->setDocumentMargin(0);
    setContentsMargins(0, 0, 0, 0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int SelectableTextView::heightForWidth(int width) const
{
    // Size questions fill the view's measurement cache.
    std::optional<QSizeF> size = const_cast<SelectableTextView *>(this)->measure(double(width));
    return size ? int(std::ceil(size->height())) : QTextBrowser::heightForWidth(width);
}

double SelectableTextView::boundsWidth() const
{
    return isVisible() || testAttribute(Qt::WA_Resized) ? width() : 0;
}

QSize SelectableTextView::sizeHint() const
{
    const int width = boundsWidth() > 0 ? int(boundsWidth()) : 400;
    return QSize(width, heightForWidth(width));
}

QSize SelectableTextView::minimumSizeHint() const
{
    return QSize(0, 0);
}

QVariant SelectableTextView::loadResource(int, const QUrl &)
{
    return QVariant();
}

QString SelectableTextView::plainSelectionText(QString selected)
{
    selected.replace(QChar::LineSeparator, u'\n');
    selected.replace(QChar::ParagraphSeparator, u'\n');
    return selected;
}

QMimeData *SelectableTextView::createMimeDataFromSelection() const
{
    auto *data = new QMimeData;
    data->setText(plainSelectionText(textCursor().selectedText()));
    return data;
}

void SelectableTextView::resizeEvent(QResizeEvent *event)
{
    followWidth();
    QTextBrowser::resizeEvent(event);
}

void SelectableTextView::setWrapWidthHeld(bool held)
{
    m_wrapWidthHeld = held;
    if (!held)
        followWidth();
}

void SelectableTextView::followWidth()
{
    if (!m_wrapWidthHeld && width() > 0 && lineWrapColumnOrWidth() != width())
        setLineWrapColumnOrWidth(width());
}

QSizeF SelectableTextView::layOut(double width)
{
    QTextDocument *text = document();
    if (text->textWidth() != width)
        setLineWrapColumnOrWidth(int(std::lround(width)));
    if (text->textWidth() != width)
        text->setTextWidth(width);
    ++m_layoutCount;
    const double height = text->documentLayout()->documentSize().height();
    return QSizeF(std::ceil(text->idealWidth()), std::ceil(height));
}

} // namespace sayloom
