#include "mcp/MCPSettingsView.h"

#include "mcp/MCPService.h"
#include "settings/AppSettings.h"
#include "shell/ShellSlots.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCollator>
#include <QComboBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QString coloured(const QString &text, const char *colour)
{
    return u"<span style=\"color:%1\">%2</span>"_s.arg(QString::fromLatin1(colour), text.toHtmlEscaped());
}

} // namespace

MCPSettingsView::MCPSettingsView(QWidget *parent)
    : MCPSettingsView(MCPBridgeListener::shared(), MCPClientRegistry::shared(),
                      Actions{[] {
                                  if (const auto &apply = ShellSlots::shared().applyMCPServerSetting)
                                      apply();
                              },
                              [] {
                                  if (const auto &retry = ShellSlots::shared().retryMCPListener)
                                      retry();
                              },
                              [] { MCPService::refreshPrompt(); }},
                      parent)
{
}

MCPSettingsView::MCPSettingsView(MCPBridgeListener &listener, MCPClientRegistry &registry, Actions actions, QWidget *parent)
    : QWidget(parent), m_listener(listener), m_registry(registry), m_actions(std::move(actions))
{
    setWindowTitle(u"Доступ извне (MCP)"_s);
    auto *layout = new QVBoxLayout(this);

    // Сервер
    auto *server = new QGroupBox(u"Сервер"_s, this);
    auto *serverLayout = new QVBoxLayout(server);
    m_enabled = new QCheckBox(u"Разрешить внешним клиентам читать архив"_s, server);
    m_enabled->setObjectName(u"serverSwitch"_s);
    m_enabled->setChecked(AppSettings::mcpServerEnabled());
    m_summary = caption(QString(), server);
    m_summary->setObjectName(u"accessSummary"_s);
    serverLayout->addWidget(m_enabled);
    serverLayout->addWidget(m_summary);

    m_serverDetails = new QWidget(server);
    auto *details = new QVBoxLayout(m_serverDetails);
    details->setContentsMargins(0, 0, 0, 0);
    const auto permission = [&](const QString &title, const QString &text, bool value, const QString &name,
                                void (*store)(bool)) {
        auto *toggle = new QCheckBox(title, m_serverDetails);
        toggle->setObjectName(name);
        toggle->setChecked(value);
        connect(toggle, &QCheckBox::toggled, this, [store](bool on) { store(on); });
        details->addWidget(toggle);
        details->addWidget(caption(text, m_serverDetails));
    };
    permission(u"Разрешить читать живую расшифровку звонка"_s,
               u"Клиент сможет читать черновик живой расшифровки, пока идёт звонок, — если она идёт (включена в Настройках → "
               u"Запись или запущена вами в карточке встречи или окне). Запустить её клиент не может. Уже подключённый клиент "
               u"увидит инструмент после переподключения."_s,
               AppSettings::mcpServerLiveTranscript(), u"liveTranscriptSwitch"_s, &AppSettings::setMcpServerLiveTranscript);
    permission(u"Разрешить раскладывать встречи по проектам"_s,
               u"Клиент сможет класть встречи в проекты и убирать их оттуда. Уже подключённый клиент увидит эти инструменты "
               u"после переподключения."_s,
               AppSettings::mcpServerProjectFiling(), u"projectFilingSwitch"_s, &AppSettings::setMcpServerProjectFiling);
    permission(u"Разрешить переименовывать встречи и управлять проектами"_s,
               u"Клиент сможет менять названия встреч, создавать, переименовывать и удалять проекты. При удалении проекта "
               u"встречи остаются — пропадает только их связь с ним; проект с заметкой, материалами, результатами сценариев "
               u"или чатом клиент не удалит. Каждое изменение записывается в mcp.log."_s,
               AppSettings::mcpServerArchiveEdits(), u"archiveEditsSwitch"_s, &AppSettings::setMcpServerArchiveEdits);
    auto *state = new QFormLayout;
    m_statusValue = new QLabel(m_serverDetails);
    m_statusValue->setObjectName(u"statusValue"_s);
    m_statusValue->setWordWrap(true);
    m_statusValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    state->addRow(u"Состояние"_s, m_statusValue);
    m_countValue = new QLabel(m_serverDetails);
    m_countValue->setObjectName(u"countValue"_s);
    m_countValue->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_countRow = new QLabel(u"Подключено клиентов"_s, m_serverDetails);
    state->addRow(m_countRow, m_countValue);
    details->addLayout(state);
    m_retry = new QPushButton(u"Повторить попытку"_s, m_serverDetails);
    m_retry->setObjectName(u"retryButton"_s);
    details->addWidget(m_retry, 0, Qt::AlignLeft);
    serverLayout->addWidget(m_serverDetails);
    layout->addWidget(server);

    // Клиенты
    m_clientsSection = new QGroupBox(u"Клиенты"_s, this);
    auto *clientsLayout = new QVBoxLayout(m_clientsSection);
    m_requireApproval = new QCheckBox(u"Спрашивать разрешение для каждого нового клиента"_s, m_clientsSection);
    m_requireApproval->setObjectName(u"approvalSwitch"_s);
    m_requireApproval->setChecked(AppSettings::mcpRequireClientApproval());
    clientsLayout->addWidget(m_requireApproval);
    clientsLayout->addWidget(caption(
        u"Sayloom сам определяет, какая программа подключилась (по пути, а для node, python и других интерпретаторов — ещё и "
        u"по скрипту), и спрашивает вас при первом подключении. Это защита от случайного клиента, а не от вредоносной "
        u"программы: файлы архива на диске и так доступны любой программе под вашей учётной записью."_s,
        m_clientsSection));
    m_rows = new QWidget(m_clientsSection);
    m_rows->setObjectName(u"clientRows"_s);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    clientsLayout->addWidget(m_rows);
    layout->addWidget(m_clientsSection);

    // Подключить клиента
    m_setupSection = new QGroupBox(u"Подключить клиента"_s, this);
    auto *setup = new QVBoxLayout(m_setupSection);
    auto *pickerRow = new QFormLayout;
    m_picker = new QComboBox(m_setupSection);
    m_picker->setObjectName(u"clientPicker"_s);
    for (const MCPClientSnippets::Client client : MCPClientSnippets::allClients())
        m_picker->addItem(MCPClientSnippets::title(client));
    pickerRow->addRow(u"Клиент"_s, m_picker);
    setup->addLayout(pickerRow);
    m_instruction = caption(QString(), m_setupSection);
    m_instruction->setObjectName(u"instruction"_s);
    setup->addWidget(m_instruction);
    m_snippet = new QPlainTextEdit(m_setupSection);
    m_snippet->setObjectName(u"snippet"_s);
    m_snippet->setReadOnly(true);
    m_snippet->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_snippet->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_snippet->setMaximumHeight(150);
    setup->addWidget(m_snippet);
    m_copy = new QPushButton(m_setupSection);
    m_copy->setObjectName(u"copyButton"_s);
    setup->addWidget(m_copy, 0, Qt::AlignLeft);
    m_hint = caption(QString(), m_setupSection);
    m_hint->setObjectName(u"closingHint"_s);
    setup->addWidget(m_hint);
    layout->addWidget(m_setupSection);

    // Если не находится в клиенте
    m_notesSection = new QGroupBox(u"Если не находится в клиенте"_s, this);
    auto *notes = new QVBoxLayout(m_notesSection);
    for (const QString &note : MCPClientSnippets::notes())
        notes->addWidget(caption(note, m_notesSection));
    layout->addWidget(m_notesSection);
    layout->addStretch();

    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        AppSettings::setMcpServerEnabled(on);
        updateSections();
        if (m_actions.applyServerSetting)
            m_actions.applyServerSetting();
    });
    connect(m_requireApproval, &QCheckBox::toggled, this, [this](bool on) {
        AppSettings::setMcpRequireClientApproval(on);
        updateSections();
        if (m_actions.refreshPrompt)
            m_actions.refreshPrompt();
    });
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (AppSettings::mcpServerEnabled() && m_listener.status().kind != MCPBridgeListener::Status::Kind::listening
            && m_actions.retryListener)
            m_actions.retryListener();
    });
    connect(m_picker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < MCPClientSnippets::allClients().size())
            m_client = MCPClientSnippets::allClients().at(index);
        showSnippet();
    });
    connect(m_copy, &QPushButton::clicked, this, &MCPSettingsView::copySnippet);
    connect(&m_listener, &MCPBridgeListener::statusDidChange, this, [this](const MCPBridgeListener::Status &status) {
        m_status = status;
        updateSections();
    });
    connect(&m_listener, &MCPBridgeListener::connectionCountDidChange, this, [this](int count) {
        m_connectionCount = count;
        m_connectedKeys = m_listener.connectedKeys();
        updateSections();
        rebuildClientRows();
    });
    connect(&m_registry, &MCPClientRegistry::clientsDidChange, this, [this] {
        refreshClients();
        rebuildClientRows();
    });

    showSnippet();
    refreshAll();
}

QList<MCPClientRecord> MCPSettingsView::sortRecords(QList<MCPClientRecord> records)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(records.begin(), records.end(), [&](const MCPClientRecord &a, const MCPClientRecord &b) {
        const int order = collator.compare(a.identity.displayName, b.identity.displayName);
        if (order != 0)
            return order < 0;
        return a.identity.key < b.identity.key;
    });
    return records;
}

QString MCPSettingsView::accessSummary(bool requireApproval)
{
    return u"Claude Code, Claude Desktop, Codex, Cursor и другие MCP-клиенты смогут искать по вашим расшифровкам, читать "
           u"встречи, людей и проекты. Удалить встречи или людей через MCP нельзя, голосовые отпечатки не передаются. "_s
           + (requireApproval ? u"Sayloom спрашивает разрешение у каждого нового клиента — список ниже, в разделе «Клиенты»."_s
                              : u"Проверка клиентов выключена: доступ есть у любой программы, запущенной под вашей учётной "
                                u"записью на этом компьютере."_s);
}

QString MCPSettingsView::countText(int count)
{
    return u"%1 из %2"_s.arg(count).arg(MCPBridgeListener::maxConnections);
}

void MCPSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshAll();
}

void MCPSettingsView::refreshAll()
{
    m_status = m_listener.status();
    m_connectionCount = m_listener.connectionCount();
    refreshClients();
    updateSections();
    rebuildClientRows();
}

void MCPSettingsView::refreshClients()
{
    m_clientRecords = sortRecords(m_registry.records());
    m_pendingClients = m_registry.pendingQueue();
    m_connectedKeys = m_listener.connectedKeys();
}

void MCPSettingsView::updateSections()
{
    const bool enabled = m_enabled->isChecked();
    const bool approval = m_requireApproval->isChecked();
    m_summary->setText(accessSummary(approval));
    m_serverDetails->setVisible(enabled);
    m_clientsSection->setVisible(enabled);
    m_setupSection->setVisible(enabled);
    m_notesSection->setVisible(enabled);
    m_rows->setVisible(approval);
    const bool listening = m_status.kind == MCPBridgeListener::Status::Kind::listening;
    m_statusValue->setText(listening ? coloured(m_status.text(), "gray") : coloured(m_status.text(), "red"));
    m_countRow->setVisible(listening);
    m_countValue->setVisible(listening);
    m_countValue->setText(coloured(countText(m_connectionCount),
                                   m_connectionCount >= MCPBridgeListener::maxConnections ? "red" : "gray"));
    m_retry->setVisible(!listening);
}

void MCPSettingsView::rebuildClientRows()
{
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const MCPClientRecord &record : std::as_const(m_clientRecords))
        m_rowsLayout->addWidget(clientRow(record.identity, record));
    for (const MCPClientIdentity &waiting : std::as_const(m_pendingClients))
        m_rowsLayout->addWidget(clientRow(waiting, std::nullopt));
    if (m_clientRecords.isEmpty() && m_pendingClients.isEmpty()) {
        auto *empty = new QLabel(u"Ещё ни один клиент не подключался."_s, m_rows);
        empty->setObjectName(u"noClients"_s);
        empty->setForegroundRole(QPalette::PlaceholderText);
        m_rowsLayout->addWidget(empty);
    }
}

QWidget *MCPSettingsView::clientRow(const MCPClientIdentity &identity, const std::optional<MCPClientRecord> &record)
{
    auto *row = new QWidget(m_rows);
    row->setObjectName(u"client:"_s + identity.key);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(4);
    auto *line = new QHBoxLayout;
    auto *title = new QLabel(identity.displayName, row);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    line->addWidget(title);
    const bool allowed = record && record->decision == MCPClientRecord::Decision::allowed;
    const QString word = !record ? u"Ждёт ответа"_s : allowed ? u"Разрешён"_s : u"Отклонён"_s;
    const char *colour = !record ? "orange" : allowed ? "green" : "red";
    auto *status = new QLabel(coloured(word, colour), row);
    status->setObjectName(u"statusWord"_s);
    line->addWidget(status);
    if (m_connectedKeys.contains(identity.key)) {
        auto *badge = new QLabel(coloured(u"●"_s, "green") + u" подключён сейчас"_s, row);
        badge->setObjectName(u"connectedBadge"_s);
        line->addWidget(badge);
    }
    line->addStretch();
    const auto button = [&](const QString &text, const std::function<void()> &action) {
        auto *pressed = new QPushButton(text, row);
        connect(pressed, &QPushButton::clicked, this, action);
        line->addWidget(pressed);
        return pressed;
    };
    MCPClientRegistry &registry = m_registry;
    if (record && allowed) {
        button(u"Отозвать"_s, [&registry, identity] { registry.decide(identity, false, Date::now()); });
    } else if (record) {
        QPushButton *forget = button(u"Забыть"_s, [&registry, key = identity.key] { registry.forget(key); });
        forget->setToolTip(u"Убрать из списка: при следующем обращении клиента Sayloom спросит снова"_s);
        button(u"Разрешить"_s, [&registry, identity] { registry.decide(identity, true, Date::now()); });
    } else {
        button(u"Отклонить"_s, [&registry, identity] { registry.decide(identity, false, Date::now()); });
        button(u"Разрешить"_s, [&registry, identity] { registry.decide(identity, true, Date::now()); });
    }
    column->addLayout(line);
    if (record && record->lastConnectedAt) {
        const QDateTime when = record->lastConnectedAt->toDateTime().toLocalTime();
        column->addWidget(caption(u"Последнее подключение: "_s + QLocale().toString(when, QLocale::ShortFormat), row));
    }
    QString detail = identity.executablePath;
    if (identity.script)
        detail += u", скрипт "_s + *identity.script;
    if (!identity.wrappers.isEmpty())
        detail += u" через "_s + identity.wrappers.join(u" → "_s);
    if (const std::optional<QString> declared = m_registry.declaredName(identity.key))
        detail += u"\nПредставился: "_s + *declared;
    column->addWidget(caption(detail, row));
    return row;
}

void MCPSettingsView::showSnippet()
{
    m_instruction->setText(MCPClientSnippets::instruction(m_client));
    m_snippet->setPlainText(MCPClientSnippets::setupSnippet(MCPClientSnippets::executablePath(), m_client));
    m_hint->setText(MCPClientSnippets::closingHint(m_client));
    m_copy->setText(m_copied ? u"✓ Скопировано"_s : MCPClientSnippets::copyLabel(m_client));
}

void MCPSettingsView::copySnippet()
{
    QGuiApplication::clipboard()->setText(MCPClientSnippets::setupSnippet(MCPClientSnippets::executablePath(), m_client));
    m_copied = true;
    showSnippet();
    QTimer::singleShot(2000, this, [this] {
        m_copied = false;
        showSnippet();
    });
}

} // namespace sayloom
