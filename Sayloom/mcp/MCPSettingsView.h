#pragma once

#include "mcp/MCPBridgeListener.h"
#include "mcp/MCPClientRegistry.h"
#include "mcp/MCPClientSnippets.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace sayloom {

// The settings window's section "Доступ извне (MCP)": the server switch and what clients may do,
// the listener's state, the decisions about client programs and the setup texts for clients.
// It keeps no state of its own: switches write the settings at once, the rest is read from the
// listener and the registry when shown and when they announce a change.
class MCPSettingsView : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        // The listener brought in line with the server switch.
        std::function<void()> applyServerSetting;
        // A new start of a listener that is not listening.
        std::function<void()> retryListener;
        // The admission prompt shown or hidden after the approval switch changed.
        std::function<void()> refreshPrompt;
    };

    MCPSettingsView(MCPBridgeListener &listener, MCPClientRegistry &registry, Actions actions, QWidget *parent = nullptr);
    // The application's pane: the shared listener and registry, the shell's actions.
    explicit MCPSettingsView(QWidget *parent = nullptr);

    // Decided clients in the pane's order: display names case-insensitively, then keys.
    static QList<MCPClientRecord> sortRecords(QList<MCPClientRecord> records);
    static QString accessSummary(bool requireApproval);
    static QString countText(int count);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshAll();
    void refreshClients();
    void updateSections();
    void rebuildClientRows();
    QWidget *clientRow(const MCPClientIdentity &identity, const std::optional<MCPClientRecord> &record);
    void showSnippet();
    void copySnippet();

    MCPBridgeListener &m_listener;
    MCPClientRegistry &m_registry;
    Actions m_actions;

    MCPBridgeListener::Status m_status;
    int m_connectionCount = 0;
    QList<MCPClientRecord> m_clientRecords;
    QList<MCPClientIdentity> m_pendingClients;
    QSet<QString> m_connectedKeys;
    MCPClientSnippets::Client m_client = MCPClientSnippets::Client::claudeCode;
    bool m_copied = false;

    QCheckBox *m_enabled = nullptr;
    QLabel *m_summary = nullptr;
    QWidget *m_serverDetails = nullptr;
    QLabel *m_statusValue = nullptr;
    QWidget *m_countRow = nullptr;
    QLabel *m_countValue = nullptr;
    QPushButton *m_retry = nullptr;
    QGroupBox *m_clientsSection = nullptr;
    QCheckBox *m_requireApproval = nullptr;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QGroupBox *m_setupSection = nullptr;
    QGroupBox *m_notesSection = nullptr;
    QComboBox *m_picker = nullptr;
    QLabel *m_instruction = nullptr;
    QPlainTextEdit *m_snippet = nullptr;
    QPushButton *m_copy = nullptr;
    QLabel *m_hint = nullptr;
};

} // namespace sayloom
