#include "attachments/NoteEditorSheet.h"

#include "attachments/MaterialsImport.h"

#include "interfacekit/KitStyle.h"
#include "interfacekit/SectionCard.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sayloom {

NoteEditorSheet::NoteEditorSheet(bool isNew, const QString &name, const QString &text, Save save, QWidget *parent)
    : QDialog(parent), m_save(std::move(save))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(isNew ? u"Новая заметка"_s : u"Заметка"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);
    layout->addWidget(new SectionHeader(u"square.and.pencil"_s, windowTitle(), KitColors::brandTeal(palette()), this));
    m_name = new QLineEdit(name, this);
    m_name->setPlaceholderText(u"Название — например, «Повестка»"_s);
    layout->addWidget(m_name);
    m_hint = new QLabel(this);
    m_hint->setFont(TextStyles::font(TextStyle::caption));
    layout->addWidget(m_hint);
    m_text = new QPlainTextEdit(text, this);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_text->setPlaceholderText(u"Текст заметки. Можно вставить из буфера — поддерживается Markdown."_s);
    m_text->setMinimumSize(560, 340);
    layout->addWidget(m_text, 1);
    auto *footer = new QHBoxLayout;
    auto *caption = new QLabel(u"Ассистент прочитает заметку вместе с транскриптом."_s, this);
    caption->setFont(TextStyles::font(TextStyle::caption));
    footer->addWidget(caption);
    footer->addStretch();
    auto *cancel = new QPushButton(u"Отмена"_s, this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(cancel);
    m_saveButton = new QPushButton(u"Сохранить"_s, this);
    m_saveButton->setDefault(true);
    m_saveButton->setToolTip(u"Сохранить (Ctrl+Enter)"_s);
    connect(m_saveButton, &QPushButton::clicked, this, &NoteEditorSheet::save);
    footer->addWidget(m_saveButton);
    layout->addLayout(footer);
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(shortcut, &QShortcut::activated, this, &NoteEditorSheet::save);
    connect(m_name, &QLineEdit::textChanged, this, &NoteEditorSheet::updateState);
    updateState();
    if (isNew)
        m_name->setFocus();
    else
        m_text->setFocus();
}

NoteEditorSheet *NoteEditorSheet::present(QWidget *parent, const NoteEditorRequest &request, ModelContext *context)
{
    Save save = [request, context](QString name, QString text) {
        return NoteEditorRequest::save(request, name, text, context);
    };
    auto *sheet = new NoteEditorSheet(!request.attachmentID, request.name, request.text, std::move(save), parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

NoteEditorSheet *NoteEditorSheet::newNote(QWidget *parent, AttachmentStore::Owner owner, ModelContext *context)
{
    return present(parent, NoteEditorRequest::newNote(std::move(owner)), context);
}

std::optional<NoteEditorRequest> NoteEditorSheet::editRequest(QWidget *parent, const Attachment &attachment,
                                                              AttachmentStore::Owner owner)
{
    std::optional<NoteEditorRequest> request = NoteEditorRequest::editing(attachment, std::move(owner));
    if (!request) {
        MaterialAlerts::presentOn(parent, u"Не удалось открыть материал"_s,
                                  u"Файл «"_s + attachment.fileName() + u"» не читается как текст."_s);
    }
    return request;
}

NoteEditorSheet *NoteEditorSheet::editing(QWidget *parent, const Attachment &attachment, AttachmentStore::Owner owner,
                                          ModelContext *context)
{
    const std::optional<NoteEditorRequest> request = editRequest(parent, attachment, std::move(owner));
    return request ? present(parent, *request, context) : nullptr;
}

QString NoteEditorSheet::hintText() const
{
    return m_hint->text();
}

bool NoteEditorSheet::canSave() const
{
    return m_saveButton->isEnabled();
}

void NoteEditorSheet::setName(const QString &name)
{
    m_name->setText(name);
}

void NoteEditorSheet::setText(const QString &text)
{
    m_text->setPlainText(text);
}

void NoteEditorSheet::updateState()
{
    const QString trimmed = m_name->text().trimmed();
    m_hint->setText(trimmed.isEmpty() ? u"Название обязательно — по нему материал видно в карточке."_s
                                      : u"Файл: "_s + AttachmentStore::safeFileName(trimmed, u"md"_s));
    m_saveButton->setEnabled(!trimmed.isEmpty() && !m_saving);
}

void NoteEditorSheet::save()
{
    if (!canSave())
        return;
    runSave();
}

QCoro::Task<> NoteEditorSheet::runSave()
{
    QPointer<NoteEditorSheet> self(this);
    m_saving = true;
    updateState();
    const QString name = m_name->text().trimmed();
    const QString text = m_text->toPlainText();
    try {
        QCoro::Task<> saving = m_save(name, text);
        co_await saving;
    } catch (const std::exception &) {
        const QString message = describeException(std::current_exception());
        if (!self)
            co_return;
        m_saving = false;
        updateState();
        MaterialAlerts::presentOn(this, u"Не удалось сохранить заметку"_s, message);
        co_return;
    }
    if (!self)
        co_return;
    m_saving = false;
    accept();
}

} // namespace sayloom
