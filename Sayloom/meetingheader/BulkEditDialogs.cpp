#include "meetingheader/BulkEditDialogs.h"

#include <QMessageBox>
#include <QPushButton>

namespace sayloom {

BulkEditDialogs::BulkEditDialogs(QWidget *page, std::function<void(const BulkDelete &)> onDelete,
                                 std::function<void(const BulkReassign &)> onReassign,
                                 std::function<void(const NamingTarget &)> onName)
    : QObject(page), m_page(page), m_onDelete(std::move(onDelete)), m_onReassign(std::move(onReassign)),
      m_onName(std::move(onName))
{
}

BulkEditDialogs::~BulkEditDialogs()
{
    if (m_dialog)
        m_dialog->deleteLater();
}

void BulkEditDialogs::requestDelete(const BulkDelete &request)
{
    clear();
    m_delete = request;
    present(BulkEditTexts::forDelete(request), [this, request] {
        if (m_onDelete)
            m_onDelete(request);
    });
}

void BulkEditDialogs::requestReassign(const BulkReassign &request)
{
    clear();
    m_reassign = request;
    present(BulkEditTexts::forReassign(request), [this, request] {
        if (m_onReassign)
            m_onReassign(request);
    });
}

void BulkEditDialogs::requestNaming(const NamingTarget &request)
{
    clear();
    m_naming = request;
    present(BulkEditTexts::forNaming(request), [this, request] {
        if (m_onName)
            m_onName(request);
    });
}

void BulkEditDialogs::clear()
{
    m_delete.reset();
    m_reassign.reset();
    m_naming.reset();
    if (m_dialog) {
        QMessageBox *dialog = m_dialog;
        m_dialog = nullptr;
        dialog->disconnect(this);
        dialog->close();
        dialog->deleteLater();
    }
}

void BulkEditDialogs::present(const ConfirmationTexts &texts, std::function<void()> confirm)
{
    auto *dialog = new QMessageBox(m_page);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setIcon(texts.destructive ? QMessageBox::Warning : QMessageBox::Question);
    dialog->setText(texts.title);
    dialog->setInformativeText(texts.message);
    QPushButton *confirmButton =
        dialog->addButton(texts.confirm, texts.destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    QPushButton *cancelButton = dialog->addButton(BulkEditTexts::cancel, QMessageBox::RejectRole);
    dialog->setDefaultButton(cancelButton);
    dialog->setEscapeButton(cancelButton);
    m_dialog = dialog;
    connect(dialog, &QMessageBox::finished, this, [this, dialog, confirmButton, confirm = std::move(confirm)] {
        if (m_dialog != dialog)
            return;
        const bool confirmed = dialog->clickedButton() == confirmButton;
        m_dialog = nullptr;
        m_delete.reset();
        m_reassign.reset();
        m_naming.reset();
        dialog->deleteLater();
        if (confirmed)
            confirm();
    });
    dialog->open();
}

} // namespace sayloom
