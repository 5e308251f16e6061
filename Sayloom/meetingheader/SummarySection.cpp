#include "meetingheader/SummarySection.h"

#include "interfacekit/KitStyle.h"
#include "interfacekit/MarkdownTextView.h"
#include "interfacekit/SectionCard.h"
#include "meetingheader/DerivedTextEditor.h"
#include "meetingheader/ExpandableBody.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

// The collapse button: its whole rectangle is clickable; its children draw it.
class RowButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {}
};

QToolButton *iconButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIconSize(QSize(12, 12));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QIcon symbolIcon(const QString &symbol, const QColor &color)
{
    return QIcon(Symbols::pixmap(symbol, color, 12));
}

} // namespace

SummarySection::SummarySection(const QString &title, const QString &icon, const QString &markdown,
                               std::function<void()> onDelete, std::optional<DerivedTextEditing> editing, QWidget *parent)
    : QWidget(parent), m_title(title), m_markdown(markdown), m_onDelete(std::move(onDelete)), m_editing(std::move(editing))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto *headerRow = new QHBoxLayout;
    headerRow->setSpacing(8);
    m_collapseButton = new RowButton(this);
    m_collapseButton->setCursor(Qt::PointingHandCursor);
    auto *collapseLayout = new QHBoxLayout(m_collapseButton);
    collapseLayout->setContentsMargins(0, 0, 0, 0);
    m_header = new SectionHeader(icon, title, KitColors::brandTeal(palette()), m_collapseButton);
    m_editedMark = new QLabel(u"изменено вручную"_s, m_collapseButton);
    m_editedMark->setFont(TextStyles::font(TextStyle::caption));
    KitColors::setTextColor(m_editedMark, KitColors::secondary(palette()));
    m_chevron = new QLabel(m_collapseButton);
    collapseLayout->addWidget(m_header);
    collapseLayout->addWidget(m_editedMark);
    collapseLayout->addStretch(1);
    collapseLayout->addWidget(m_chevron);
    headerRow->addWidget(m_collapseButton, 1);

    m_copyButton = iconButton(this);
    m_copyButton->setToolTip(u"Скопировать в буфер обмена"_s);
    m_editButton = iconButton(this);
    m_deleteButton = iconButton(this);
    m_deleteButton->setToolTip(u"Удалить результат сценария"_s);
    m_deleteButton->setIcon(symbolIcon(u"trash"_s, KitColors::secondary(palette())));
    m_editButton->setIcon(symbolIcon(u"pencil"_s, KitColors::secondary(palette())));
    headerRow->addWidget(m_copyButton);
    headerRow->addWidget(m_editButton);
    headerRow->addWidget(m_deleteButton);
    layout->addLayout(headerRow);

    m_text = new MarkdownTextView;
    m_text->apply(m_markdown);
    m_body = new ExpandableBody(m_text, collapsedMaxHeight, KitColors::controlBackground(palette()), this);
    layout->addWidget(m_body);

    m_copyReset.setSingleShot(true);
    m_copyReset.setInterval(copyConfirmationMs);
    connect(&m_copyReset, &QTimer::timeout, this, [this] {
        m_didCopy = false;
        refresh();
    });
    connect(m_collapseButton, &QAbstractButton::clicked, this, [this] { setCollapsed(!m_collapsed); });
    connect(m_copyButton, &QToolButton::clicked, this, &SummarySection::copy);
    connect(m_editButton, &QToolButton::clicked, this, &SummarySection::startEditing);
    connect(m_deleteButton, &QToolButton::clicked, this, [this] {
        if (m_onDelete)
            m_onDelete();
    });
    refresh();
}

void SummarySection::update(const QString &markdown, std::function<void()> onDelete, std::optional<DerivedTextEditing> editing)
{
    m_onDelete = std::move(onDelete);
    m_editing = std::move(editing);
    if (markdown != m_markdown) {
        m_markdown = markdown;
        m_text->apply(markdown);
        m_body->remeasure();
    }
    refresh();
}

QString SummarySection::draft() const
{
    return m_editor ? m_editor->draft() : m_draft;
}

QString SummarySection::copySymbol() const
{
    return m_didCopy ? u"checkmark"_s : u"doc.on.doc"_s;
}

QString SummarySection::chevronSymbol() const
{
    return m_collapsed ? u"chevron.right"_s : u"chevron.down"_s;
}

void SummarySection::setCollapsed(bool collapsed)
{
    m_collapsed = collapsed;
    refresh();
}

void SummarySection::copy()
{
    // The stored text, never the draft.
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(m_markdown);
    if (!m_didCopy) {
        m_didCopy = true;
        m_copyReset.start();
    }
    refresh();
}

void SummarySection::startEditing()
{
    if (!m_editing || m_editing->disabledReason)
        return;
    m_draft = m_markdown;
    m_collapsed = false;
    m_isEditing = true;
    delete m_editor;
    m_editor = new DerivedTextEditor(m_draft, m_editing->allowsEmpty, this);
    static_cast<QVBoxLayout *>(layout())->insertWidget(1, m_editor);
    connect(m_editor, &DerivedTextEditor::cancelRequested, this, &SummarySection::cancelEditing);
    connect(m_editor, &DerivedTextEditor::saveRequested, this, &SummarySection::saveEditing);
    refresh();
}

void SummarySection::cancelEditing()
{
    if (m_editor)
        m_draft = m_editor->draft();
    m_isEditing = false;
    refresh();
}

void SummarySection::saveEditing()
{
    if (m_editor)
        m_draft = m_editor->draft();
    // The section leaves the text as typed to the page's action.
    if (m_editing && m_editing->onSave)
        m_editing->onSave(m_draft);
    m_isEditing = false;
    refresh();
}

void SummarySection::refresh()
{
    const QColor secondary = KitColors::secondary(palette());
    m_editedMark->setVisible(m_editing && m_editing->isEdited);
    QPixmap chevron = Symbols::pixmap(u"chevron.down"_s, secondary, 12);
    if (m_collapsed && !chevron.isNull())
        chevron = chevron.transformed(QTransform().rotate(-90));
    m_chevron->setPixmap(chevron);
    m_collapseButton->setToolTip((m_collapsed ? u"Развернуть «"_s : u"Свернуть «"_s) + m_title + u"»"_s);

    m_copyButton->setIcon(m_didCopy ? symbolIcon(u"checkmark"_s, QColor(Qt::darkGreen)) : symbolIcon(u"doc.on.doc"_s, secondary));
    const bool editing = m_editing && m_isEditing;
    m_editButton->setVisible(m_editing && !m_isEditing);
    if (m_editing) {
        m_editButton->setEnabled(!m_editing->disabledReason);
        m_editButton->setToolTip(m_editing->disabledReason.value_or(u"Редактировать «"_s + m_title + u"»"_s));
    }
    m_deleteButton->setVisible(bool(m_onDelete));

    if (m_editor) {
        m_editor->setVisible(editing);
        if (!editing) {
            m_editor->hide();
            m_editor->deleteLater();
            m_editor = nullptr;
        }
    }
    m_body->setVisible(!editing && !m_collapsed);
}

} // namespace sayloom
