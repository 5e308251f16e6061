#pragma once

#include "records/Meeting.h"
#include "shareddirectory/SharedSuggestionsReview.h"

#include <QDialog>
#include <QPointer>

#include <QCoroTask>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace sayloom {

class ModelContext;
class SharedDirectoryService;

// The window-modal sheet in which the user reviews, for one meeting, the names colleagues gave
// its unnamed voices in the team directory: each row is applied ("Подтвердить", with one of the
// record's names) or declined ("Не он") through the directory service; nothing changes without a
// confirmation. It shows no errors: a failed refresh leaves the rows as the service still has them.
// The meeting page opens it with `present`.
class SharedDirectorySuggestionsSheet : public QDialog {
    Q_OBJECT
public:
    // Over the application's directory service, writing accepted names through its main context.
    explicit SharedDirectorySuggestionsSheet(const Meeting &meeting, QWidget *parent = nullptr);
    SharedDirectorySuggestionsSheet(const Meeting &meeting, SharedDirectoryService &service, ModelContext &context,
                                    QWidget *parent = nullptr);

    // Opens the sheet for the meeting on the parent's window, without waiting; it is deleted when closed.
    static SharedDirectorySuggestionsSheet *present(QWidget *parent, const Meeting &meeting);

    const SharedSuggestionsReview &review() const { return m_review; }
    // Whether the rows came in after the sheet was first shown.
    bool hasLoaded() const { return m_loaded; }
    QString refreshLabel() const;
    bool isShowingEmptyState() const;

    void confirm(const SharedSuggestions::Suggestion &suggestion, const QString &name);
    void decline(const SharedSuggestions::Suggestion &suggestion);
    void chooseName(const SharedSuggestions::Suggestion &suggestion, const QString &name);
    void refresh();

Q_SIGNALS:
    // The rows were replaced by the service's suggestions (after the first load or a refresh).
    void suggestionsLoaded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Loads (or, with `syncFirst`, syncs) through the service, then takes its suggestions while the
    // sheet is still there. A static coroutine: its frame holds only its by-value arguments.
    static QCoro::Task<> load(QPointer<SharedDirectorySuggestionsSheet> sheet, SharedDirectoryService *service,
                              bool syncFirst);
    void takeSuggestions();
    void showRows();
    void showSyncState();
    QWidget *makeRow(const SharedSuggestions::Suggestion &suggestion);

    Meeting m_meeting;
    SharedDirectoryService &m_service;
    ModelContext &m_context;
    SharedSuggestionsReview m_review;
    bool m_opened = false;
    bool m_loaded = false;

    QScrollArea *m_list = nullptr;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QWidget *m_empty = nullptr;
    QPushButton *m_refresh = nullptr;
    QProgressBar *m_refreshProgress = nullptr;
    QLabel *m_refreshText = nullptr;
};

} // namespace sayloom
