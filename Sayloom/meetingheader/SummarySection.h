#pragma once

#include "meetingheader/DerivedTextEditing.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace sayloom {

class DerivedTextEditor;
class ExpandableBody;
class MarkdownTextView;
class SectionHeader;

// One generated Markdown text (a meeting's summary or a scenario result) as a collapsible section:
// a header with the section's symbol and title, the mark "изменено вручную", buttons to copy, edit
// and delete, and below it the rendered text in a body limited to 150 pixels, or the in-place
// editor while editing. It never writes to the archive: saving and deleting are the actions the
// page hands in. `update` takes the page's new values and keeps the section's own state
// (collapsed, just copied, editing and the draft).
class SummarySection : public QWidget {
    Q_OBJECT
public:
    static constexpr double collapsedMaxHeight = 150;
    static constexpr int copyConfirmationMs = 1500;

    SummarySection(const QString &title, const QString &icon, const QString &markdown,
                   std::function<void()> onDelete = {}, std::optional<DerivedTextEditing> editing = std::nullopt,
                   QWidget *parent = nullptr);

    void update(const QString &markdown, std::function<void()> onDelete, std::optional<DerivedTextEditing> editing);

    bool isCollapsed() const { return m_collapsed; }
    bool didCopy() const { return m_didCopy; }
    bool isEditing() const { return m_editing && m_isEditing; }
    QString draft() const;
    QString markdown() const { return m_markdown; }

    void setCollapsed(bool collapsed);
    void copy();
    void startEditing();
    void cancelEditing();
    void saveEditing();

    // The parts, for the page and its tests.
    QAbstractButton *collapseButton() const { return m_collapseButton; }
    QToolButton *copyButton() const { return m_copyButton; }
    QToolButton *editButton() const { return m_editButton; }
    QToolButton *deleteButton() const { return m_deleteButton; }
    QLabel *editedMark() const { return m_editedMark; }
    DerivedTextEditor *editor() const { return m_editor; }
    ExpandableBody *body() const { return m_body; }
    MarkdownTextView *text() const { return m_text; }
    // The symbol the copy button shows now ("doc.on.doc" or "checkmark") and the chevron's.
    QString copySymbol() const;
    QString chevronSymbol() const;

private:
    void refresh();

    QString m_title;
    QString m_markdown;
    std::function<void()> m_onDelete;
    std::optional<DerivedTextEditing> m_editing;
    bool m_collapsed = false;
    bool m_didCopy = false;
    bool m_isEditing = false;
    QString m_draft;

    QAbstractButton *m_collapseButton;
    SectionHeader *m_header;
    QLabel *m_editedMark;
    QLabel *m_chevron;
    QToolButton *m_copyButton;
    QToolButton *m_editButton;
    QToolButton *m_deleteButton;
    DerivedTextEditor *m_editor = nullptr;
    ExpandableBody *m_body;
    MarkdownTextView *m_text;
    QTimer m_copyReset;
};

} // namespace sayloom
