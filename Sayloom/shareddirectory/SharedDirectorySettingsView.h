#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace sayloom {

class SharedDirectoryService;

// The settings window's section for the team directory: the switch, the state of the last
// exchange with a sync button, the repository address, the team key (typed, created, shown,
// copied), publishing with the first consent after a preview of the names, revoking the own
// contribution, what is shared and what is not, and the contributors whose logs were unreadable.
// It keeps nothing of its own beyond its fields: settings and the keychain hold the values, the
// directory service does the work. The settings window lists it under `title` and makes it with
// `createPane`.
class SharedDirectorySettingsView : public QWidget {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("Каталог команды");

    explicit SharedDirectorySettingsView(QWidget *parent = nullptr);
    explicit SharedDirectorySettingsView(SharedDirectoryService &service, QWidget *parent = nullptr);

    // The pane factory the settings window registers for its team directory section: a new pane
    // over the application's service each time the section is selected.
    static QWidget *createPane(QWidget *parent);

    QString statusText() const;
    // The refusal or failure shown under the key field; empty when there is none.
    QString keyProblem() const;
    const QStringList &previewNames() const { return m_previewNames; }
    // The confirmations while they are open.
    QMessageBox *publishConfirmation() const { return m_publishConfirmation; }
    QMessageBox *revokeConfirmation() const { return m_revokeConfirmation; }
    QMessageBox *keyReplacement() const { return m_keyReplacement; }

    // What the pane's buttons do.
    void syncNow();
    void commitKey();
    void createKey();
    void copyKey();
    void askToPublish();
    void askToRevoke();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    // Reads the switches, the address and the stored key again (each time the pane comes into view).
    void readStored();
    void showState();
    void showStatus();
    void setEnabledSwitch(bool enabled);
    void setAutoPublish(bool autoPublish);
    void installNewKey();
    void setKeyVisible(bool visible);
    void showKeyProblem(const QString &problem);

    SharedDirectoryService &m_service;
    bool m_enabled = false;
    bool m_autoPublish = true;
    bool m_keyIsVisible = false;
    bool m_copied = false;
    bool m_loadStarted = false;
    QStringList m_previewNames;

    QVBoxLayout *m_layout = nullptr;
    QCheckBox *m_enabledSwitch = nullptr;
    QWidget *m_syncRow = nullptr;
    QLabel *m_statusIcon = nullptr;
    QProgressBar *m_statusProgress = nullptr;
    QLabel *m_statusText = nullptr;
    QPushButton *m_syncButton = nullptr;
    QGroupBox *m_connection = nullptr;
    QLineEdit *m_repo = nullptr;
    QLineEdit *m_key = nullptr;
    QPushButton *m_showKey = nullptr;
    QPushButton *m_copyKey = nullptr;
    QLabel *m_keyProblem = nullptr;
    QGroupBox *m_publication = nullptr;
    QCheckBox *m_autoPublishSwitch = nullptr;
    QWidget *m_consent = nullptr;
    QGroupBox *m_shared = nullptr;
    QGroupBox *m_diagnostics = nullptr;
    QVBoxLayout *m_unreadableLines = nullptr;
    QPointer<QMessageBox> m_publishConfirmation;
    QPointer<QMessageBox> m_revokeConfirmation;
    QPointer<QMessageBox> m_keyReplacement;
};

} // namespace sayloom
