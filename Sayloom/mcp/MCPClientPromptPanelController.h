#pragma once

#include "mcp/MCPClientIdentity.h"

#include <QObject>
#include <QPointer>

#include <optional>

#include <QWidget>

namespace sayloom {

class MCPClientRegistry;

// The floating question "«<program>» просит доступ к вашему архиву" for the first client program
// waiting in the registry's queue, while the server and client approval are both on. A frameless
// tool window that stays on top, shown without taking the focus, centred 12 px under the top of
// the screen the pointer is on. Its buttons accept clicks only 0.8 s after each new question.
// Main thread only.
class MCPClientPromptPanelController : public QObject {
    Q_OBJECT

public:
    explicit MCPClientPromptPanelController(MCPClientRegistry &registry, QObject *parent = nullptr);
    ~MCPClientPromptPanelController() override;

    // Shows, replaces or hides the question after any change of the queue or the switches.
    void refresh();

    // The panel while it exists (for tests and the shell).
    QWidget *panel() const { return m_panel; }
    bool isShowing() const;

    static QStringList capabilityLines();
    // The client's own announced name when it says more than the display name; none otherwise.
    static std::optional<QString> distinctDeclaredName(const std::optional<QString> &declared, const QString &displayName);

private:
    struct Shown {
        QString key;
        qsizetype waiting = 0;
        std::optional<QString> declaredName;
        bool operator==(const Shown &) const = default;
    };

    void show(const MCPClientIdentity &identity, qsizetype waiting, const std::optional<QString> &declaredName);
    void decide(const MCPClientIdentity &identity, bool allowed);

    MCPClientRegistry &m_registry;
    QPointer<QWidget> m_panel;
    std::optional<Shown> m_shown;
};

} // namespace sayloom
