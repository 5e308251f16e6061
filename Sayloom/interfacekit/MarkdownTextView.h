#pragma once

#include "interfacekit/MarkdownDocument.h"
#include "interfacekit/SelectableTextView.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QMenu;

namespace sayloom {

// A Markdown text shown as one selectable text: select across paragraphs, lists and tables in one
// drag and copy clean text. It renders only when its Markdown changes and answers height questions
// from the exact layouts of its last 8 widths. Callers may add items to its context menu.
class MarkdownTextView : public SelectableTextView {
    Q_OBJECT
public:
    struct MenuAction {
        QString title;
        std::function<void()> handler;
    };
    static constexpr int cachedWidths = 8;

    explicit MarkdownTextView(QWidget *parent = nullptr, MarkdownDocument::Theme theme = MarkdownDocument::Theme::selectable);

    void apply(const QString &markdown);
    void setMenuActions(QList<MenuAction> actions) { m_menuActions = std::move(actions); }
    std::optional<QSizeF> measure(std::optional<double> width) override;

    std::optional<QString> renderedMarkdown() const { return m_renderedMarkdown; }
    int renderCount() const { return m_renderCount; }
    double lastHeight() const { return m_lastHeight; }
    QList<QSizeF> measured() const { return m_measured; }
    // The standard menu of the text, then a separator and the added items.
    QMenu *buildContextMenu(const QPoint &position);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void render();

    MarkdownDocument::Theme m_theme;
    std::optional<QString> m_renderedMarkdown;
    QList<QSizeF> m_measured;   // (width, height), newest first
    double m_lastHeight = 0;
    QList<MenuAction> m_menuActions;
    int m_renderCount = 0;
};

// The assistant chat's Markdown: the same renderer under the chat's theme.
class MarkdownText : public MarkdownTextView {
    Q_OBJECT
public:
    explicit MarkdownText(const QString &text = QString(), QWidget *parent = nullptr);
};

} // namespace sayloom
