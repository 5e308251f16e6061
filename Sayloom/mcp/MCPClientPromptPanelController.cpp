#include "mcp/MCPClientPromptPanelController.h"

#include "foundation/Date.h"
#include "mcp/MCPClientRegistry.h"
#include "settings/AppSettings.h"

#include <QCursor>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

constexpr int panelWidth = 440;
constexpr int topGap = 12;
constexpr int armingMilliseconds = 800;

QLabel *wrapped(const QString &text, QWidget *parent, const QString &name = QString())
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setObjectName(name);
    return label;
}

} // namespace

MCPClientPromptPanelController::MCPClientPromptPanelController(MCPClientRegistry &registry, QObject *parent)
    : QObject(parent), m_registry(registry)
{
    connect(&m_registry, &MCPClientRegistry::clientsDidChange, this, &MCPClientPromptPanelController::refresh);
}

MCPClientPromptPanelController::~MCPClientPromptPanelController()
{
    delete m_panel;
}

bool MCPClientPromptPanelController::isShowing() const
{
    return m_panel && m_panel->isVisible();
}

QStringList MCPClientPromptPanelController::capabilityLines()
{
    QStringList lines{u"искать и читать расшифровки, встречи, людей и проекты"_s};
    if (AppSettings::mcpServerLiveTranscript())
        lines.append(u"читать черновик живой расшифровки идущего звонка"_s);
    if (AppSettings::mcpServerProjectFiling())
        lines.append(u"раскладывать встречи по проектам"_s);
    if (AppSettings::mcpServerArchiveEdits())
        lines.append(u"переименовывать встречи, создавать и удалять проекты"_s);
    return lines;
}

std::optional<QString> MCPClientPromptPanelController::distinctDeclaredName(const std::optional<QString> &declared,
                                                                            const QString &displayName)
{
    if (!declared || declared->isEmpty())
        return std::nullopt;
    const auto normalised = [](QString text) {
        text = text.toLower();
        text.replace(u'-', u' ');
        text.replace(u'_', u' ');
        return text;
    };
    const QString announced = normalised(*declared);
    const QString shown = normalised(displayName);
    if (announced == shown)
        return std::nullopt;
    if (shown.size() < 3 || !announced.startsWith(shown))
        return declared;
    if (announced.size() > shown.size() && announced.at(shown.size()).isLetterOrNumber())
        return declared;
    return std::nullopt;
}

void MCPClientPromptPanelController::refresh()
{
    const QList<MCPClientIdentity> queue = m_registry.pendingQueue();
    if (AppSettings::mcpServerEnabled() && AppSettings::mcpRequireClientApproval() && !queue.isEmpty()) {
        const MCPClientIdentity &first = queue.first();
        const std::optional<QString> declared = m_registry.declaredName(first.key);
        const Shown wanted{first.key, queue.size(), declared};
        if (m_shown == wanted && isShowing())
            return;
        show(first, queue.size(), declared);
        return;
    }
    m_shown.reset();
    if (m_panel)
        m_panel->hide();
}

void MCPClientPromptPanelController::show(const MCPClientIdentity &identity, qsizetype waiting,
                                          const std::optional<QString> &declaredName)
{
    const bool wasVisible = isShowing();
    const QPoint keptCorner = wasVisible ? m_panel->geometry().topLeft() : QPoint();
    delete m_panel;
    auto *panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setObjectName(u"mcpClientPrompt"_s);
    panel->setFixedWidth(panelWidth);
    m_panel = panel;
    m_shown = Shown{identity.key, waiting, declaredName};

    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto *title = new QHBoxLayout;
    title->addWidget(new QLabel(u"Sayloom · доступ извне (MCP)"_s, panel));
    title->addStretch();
    if (waiting > 1)
        title->addWidget(new QLabel(u"ещё ждут ответа: %1"_s.arg(waiting - 1), panel));
    layout->addLayout(title);
    QLabel *heading = wrapped(u"«"_s + identity.displayName + u"» просит доступ к вашему архиву"_s, panel, u"heading"_s);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    layout->addWidget(heading);
    layout->addWidget(wrapped(u"Сможет "_s + capabilityLines().join(u"; "_s) + u'.', panel, u"capabilities"_s));

    auto *details = new QFormLayout;
    details->addRow(u"Программа"_s, wrapped(identity.executablePath, panel));
    if (identity.script)
        details->addRow(u"Скрипт"_s, wrapped(*identity.script, panel));
    else if (identity.interactiveInterpreter)
        details->addRow(u"Скрипт"_s, wrapped(u"нет (интерпретатор без скрипта)"_s, panel));
    if (!identity.wrappers.isEmpty())
        details->addRow(u"Через"_s, wrapped(identity.wrappers.join(u" → "_s), panel));
    if (const std::optional<QString> announced = distinctDeclaredName(declaredName, identity.displayName))
        details->addRow(u"Представился"_s, wrapped(*announced, panel));
    layout->addLayout(details);
    layout->addWidget(wrapped(u"Не подключали эту программу к Sayloom сами — отклоните. Решение можно изменить в Настройках → "
                              u"Доступ извне (MCP)."_s,
                              panel));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *deny = new QPushButton(u"Отклонить"_s, panel);
    deny->setObjectName(u"deny"_s);
    deny->setShortcut(QKeySequence(Qt::Key_Escape));
    auto *allow = new QPushButton(u"Разрешить"_s, panel);
    allow->setObjectName(u"allow"_s);
    allow->setAutoDefault(false);
    buttons->addWidget(deny);
    buttons->addWidget(allow);
    layout->addLayout(buttons);
    // A click meant for something else at the moment the question appears must not answer it.
    deny->setEnabled(false);
    allow->setEnabled(false);
    QTimer::singleShot(armingMilliseconds, panel, [deny, allow] {
        deny->setEnabled(true);
        allow->setEnabled(true);
    });
    QPointer<MCPClientPromptPanelController> self(this);
    connect(deny, &QPushButton::clicked, this, [self, identity] {
        if (self)
            self->decide(identity, false);
    });
    connect(allow, &QPushButton::clicked, this, [self, identity] {
        if (self)
            self->decide(identity, true);
    });

    panel->adjustSize();
    QPoint corner = keptCorner;
    if (!wasVisible) {
        QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            corner = QPoint(area.center().x() - panel->width() / 2, area.top() + topGap);
        }
    }
    panel->move(corner);
    panel->show();
}

void MCPClientPromptPanelController::decide(const MCPClientIdentity &identity, bool allowed)
{
    m_registry.decide(identity, allowed, Date::now());
    m_shown.reset();
    refresh();
}

} // namespace sayloom
