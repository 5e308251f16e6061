#pragma once

#include <QSizeF>
#include <QTextBrowser>

#include <optional>

class QMimeData;

namespace sayloom {

// Base of the kit's embedded text views: a frameless, read-only, selectable text without
// background or scroll bars that reports the height its text needs for a width. Copying gives
// clean plain text: line and paragraph separators become "\n". Nothing is ever loaded for an
// image or any other resource.
class SelectableTextView : public QTextBrowser {
    Q_OBJECT
public:
    explicit SelectableTextView(QWidget *parent = nullptr);

    // The size the text needs at a width (none: the view's own width); none when it cannot say.
    virtual std::optional<QSizeF> measure(std::optional<double> width) = 0;
    // How many times the text was laid out to answer a size question.
    int layoutCount() const { return m_layoutCount; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QVariant loadResource(int type, const QUrl &name) override;

    static QString plainSelectionText(QString selected);

protected:
    QMimeData *createMimeDataFromSelection() const override;
    // Keeps the text's wrap width at the view's width, unless held (during a live resize).
    void resizeEvent(QResizeEvent *event) override;
    void setWrapWidthHeld(bool held);
    // The view's width once it has bounds (shown or sized by a layout), else 0.
    double boundsWidth() const;
    // Lays the document out at the width and answers its height and its longest line's width,
    // both rounded up to whole pixels.
    QSizeF layOut(double width);

private:
    void followWidth();

    int m_layoutCount = 0;
    bool m_wrapWidthHeld = false;
};

} // namespace sayloom
