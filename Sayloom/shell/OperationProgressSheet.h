#pragma once

#include "appstate/AppState.h"
#include "appstate/ProcessingProgress.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <functional>
#include <memory>

namespace sayloom {

// The small window-modal sheet of a long operation: symbol, title, the import's file name, a
// progress bar with its line, and a note not to quit (merge, split) or "Отмена" (export,
// import). The user cannot close it; it closes when its operation ends.
class OperationProgressSheet : public QDialog {
    Q_OBJECT
public:
    enum class Kind { merge, split, audioExport, meetingImport };

    OperationProgressSheet(AppState &appState, Kind kind, QWidget *parent);

    Kind kind() const { return m_kind; }
    QString titleText() const { return m_title->text(); }
    QString lineText() const { return m_line->text(); }
    QString sourceText() const { return m_source->isVisible() ? m_source->text() : QString(); }
    QProgressBar *bar() const { return m_bar; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *noteLabel() const { return m_note; }

    static QString title(Kind kind, qsizetype mergeCount);
    static ProgressChannel channel(Kind kind);

    // Only its operation closes the sheet.
    void finish();

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();

    AppState &m_appState;
    Kind m_kind;
    bool m_finishing = false;
    QLabel *m_title = nullptr;
    QLabel *m_source = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_line = nullptr;
    QLabel *m_note = nullptr;
    QPushButton *m_cancel = nullptr;
};

// Opens and closes the four progress sheets over a window as the application state registers
// and releases their operations; tells `onSplitEnded` once each time a split ends.
class OperationProgressSheets : public QObject {
    Q_OBJECT
public:
    OperationProgressSheets(AppState &appState, QWidget *window, std::function<void()> onSplitEnded = {});
    ~OperationProgressSheets() override;

    OperationProgressSheet *sheet(OperationProgressSheet::Kind kind) const;

private:
    void follow(OperationProgressSheet::Kind kind, bool active);

    AppState &m_appState;
    QPointer<QWidget> m_window;
    std::function<void()> m_onSplitEnded;
    QPointer<OperationProgressSheet> m_sheets[4];
    bool m_splitRunning = false;
};

} // namespace sayloom
