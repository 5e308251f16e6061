#include "meetingheader/DerivedTextEditor.h"

#include "interfacekit/KitStyle.h"
#include "meetingheader/DerivedTextEditing.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sayloom {

DerivedTextEditor::DerivedTextEditor(const QString &draft, bool allowsEmpty, QWidget *parent)
    : QWidget(parent), m_allowsEmpty(allowsEmpty)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_text = new QPlainTextEdit(this);
    m_text->setFont(TextStyles::font(TextStyle::body));
    m_text->setTabChangesFocus(true);
    m_text->installEventFilter(this);
    layout->addWidget(m_text);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_hint = new QLabel(DerivedTextEditorRules::hint, this);
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setFont(TextStyles::font(TextStyle::caption));
    KitColors::setTextColor(m_hint, KitColors::secondary(palette()));
    m_cancel = new QPushButton(QStringLiteral("Отмена"), this);
    m_save = new QPushButton(QStringLiteral("Сохранить"), this);
    m_save->setDefault(true);
    m_save->setToolTip(QStringLiteral("Сохранить (Ctrl+Return)"));
    row->addWidget(m_hint);
    row->addStretch(1);
    row->addWidget(m_cancel);
    row->addWidget(m_save);
    layout->addLayout(row);

    connect(m_cancel, &QPushButton::clicked, this, &DerivedTextEditor::cancelRequested);
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (canSave())
            Q_EMIT saveRequested();
    });
    connect(m_text, &QPlainTextEdit::textChanged, this, &DerivedTextEditor::draftChanged);
    m_text->setPlainText(draft);
    draftChanged();
}

QString DerivedTextEditor::draft() const
{
    return m_text->toPlainText();
}

void DerivedTextEditor::setDraft(const QString &draft)
{
    m_text->setPlainText(draft);
}

bool DerivedTextEditor::canSave() const
{
    return DerivedTextEditorRules::canSave(draft(), m_allowsEmpty);
}

void DerivedTextEditor::draftChanged()
{
    m_text->setFixedHeight(DerivedTextEditorRules::editorHeight(draft()));
    m_save->setEnabled(canSave());
}

bool DerivedTextEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_text && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            Q_EMIT cancelRequested();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
            if (canSave())
                Q_EMIT saveRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DerivedTextEditor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_text->setFocus(Qt::OtherFocusReason);
}

} // namespace sayloom
