#pragma once

#include "meetingheader/HeaderTexts.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QMessageBox;
class QWidget;

namespace sayloom {

// The meeting page's confirmations of bulk edits of transcript lines: deleting the selected
// blocks, giving them to an existing participant, or to one new participant. Storing a request
// opens its window-modal dialog; the confirming button (first) calls its action once with the
// request as presented; "Отмена" and any other way of closing only clear the request.
class BulkEditDialogs : public QObject {
    Q_OBJECT
public:
    BulkEditDialogs(QWidget *page, std::function<void(const BulkDelete &)> onDelete,
                    std::function<void(const BulkReassign &)> onReassign, std::function<void(const NamingTarget &)> onName);
    ~BulkEditDialogs() override;

    void requestDelete(const BulkDelete &request);
    void requestReassign(const BulkReassign &request);
    void requestNaming(const NamingTarget &request);
    // Clears every request from the page's side: an open dialog closes without acting.
    void clear();

    const std::optional<BulkDelete> &pendingDelete() const { return m_delete; }
    const std::optional<BulkReassign> &pendingReassign() const { return m_reassign; }
    const std::optional<NamingTarget> &pendingNaming() const { return m_naming; }
    // The dialog shown now, if any.
    QMessageBox *dialog() const { return m_dialog; }

private:
    void present(const ConfirmationTexts &texts, std::function<void()> confirm);

    QWidget *m_page;
    std::function<void(const BulkDelete &)> m_onDelete;
    std::function<void(const BulkReassign &)> m_onReassign;
    std::function<void(const NamingTarget &)> m_onName;
    std::optional<BulkDelete> m_delete;
    std::optional<BulkReassign> m_reassign;
    std::optional<NamingTarget> m_naming;
    QPointer<QMessageBox> m_dialog;
};

} // namespace sayloom
