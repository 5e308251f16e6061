#include "SharedDirectorySettingsView.h"

#include "DirectoryViewParts.h"
#include "SharedDirectoryService.h"

#include "foundation/Error.h"
#include "foundation/Log.h"
#include "settings/AppSettings.h"
#include "settings/SettingsStore.h"
#include "shareddirectory/DirectoryCrypto.h"
#include "shareddirectory/SharedDirectorySettings.h"
#include "shareddirectory/SharedDirectoryTexts.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeZone>
#include <QVBoxLayout>

#include <functional>
#include <type_traits>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

namespace Parts = DirectoryViewParts;
namespace Settings = SharedDirectorySettings;
using Status = SharedDirectoryService::Status;

// Runs a service operation to its end without the pane waiting; the service reports through its status.
QCoro::Task<> settle(QCoro::Task<> work)
{
    try {
        co_await work;
    } catch (const std::exception &) {
        const QString message = u"settings pane: "_s + describeException(std::current_exception());
        Log::write(u"SharedDirectory", message);
    }
}

QGroupBox *section(const QString &title, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    auto *layout = new QVBoxLayout(box);
    layout->setSpacing(8);
    return box;
}

// A window-modal question with its title shown, opened without waiting. `action` runs when the
// confirming button is clicked; without a confirming text only the cancel button is offered. The
// cancel button is the default, so Return and Escape never confirm by accident.
QMessageBox *ask(QWidget *parent, const QString &title, const QString &message, const QString &confirmText,
                 QMessageBox::ButtonRole confirmRole, const QString &cancelText, const std::function<void()> &action)
{
    auto *box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(confirmText.isEmpty() ? QMessageBox::Information : QMessageBox::Warning);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    if (!confirmText.isEmpty()) {
        QPushButton *confirm = box->addButton(confirmText, confirmRole);
        QObject::connect(confirm, &QPushButton::clicked, parent, action);
    }
    QPushButton *cancel = box->addButton(cancelText, QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->open();
    return box;
}

} // namespace

SharedDirectorySettingsView::SharedDirectorySettingsView(QWidget *parent)
    : SharedDirectorySettingsView(SharedDirectoryService::shared(), parent)
{
}

SharedDirectorySettingsView::SharedDirectorySettingsView(SharedDirectoryService &service, QWidget *parent)
    : QWidget(parent), m_service(service)
{
    setWindowTitle(title);
    build();
    readStored();
    connect(&m_service, &SharedDirectoryService::changed, this, &SharedDirectorySettingsView::showState);
}

QWidget *SharedDirectorySettingsView::createPane(QWidget *parent)
{
    return new SharedDirectorySettingsView(parent);
}

void SharedDirectorySettingsView::build()
{
    const QColor secondary = KitColors::secondary(palette());
    const QColor primary = KitColors::primary(palette());
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(12);

    // The switch, what it means, and the state of the last exchange.
    auto *directory = section(title, this);
    auto *directoryLayout = static_cast<QVBoxLayout *>(directory->layout());
    m_enabledSwitch = new QCheckBox(u"Обмениваться отпечатками с командой"_s, directory);
    connect(m_enabledSwitch, &QCheckBox::toggled, this, &SharedDirectorySettingsView::setEnabledSwitch);
    directoryLayout->addWidget(m_enabledSwitch);
    directoryLayout->addWidget(Parts::text(
        u"Каталог только ПОДСКАЗЫВАЕТ: имя из общей базы подставляется не автоматически, а с вашего подтверждения."_s,
        TextStyle::caption, secondary, directory));
    m_syncRow = new QWidget(directory);
    auto *syncLayout = new QHBoxLayout(m_syncRow);
    syncLayout->setContentsMargins(0, 0, 0, 0);
    syncLayout->setSpacing(6);
    m_statusIcon = new QLabel(m_syncRow);
    m_statusProgress = new QProgressBar(m_syncRow);
    m_statusProgress->setRange(0, 0);
    m_statusProgress->setTextVisible(false);
    m_statusProgress->setFixedSize(24, 8);
    m_statusText = Parts::text(QString(), TextStyle::caption, secondary, m_syncRow);
    syncLayout->addWidget(m_statusIcon);
    syncLayout->addWidget(m_statusProgress);
    syncLayout->addWidget(m_statusText, 1);
    m_syncButton = new QPushButton(u"Синхронизировать"_s, m_syncRow);
    connect(m_syncButton, &QPushButton::clicked, this, &SharedDirectorySettingsView::syncNow);
    syncLayout->addWidget(m_syncButton);
    directoryLayout->addWidget(m_syncRow);
    m_layout->addWidget(directory);

    // The repository and the team key.
    m_connection = section(u"Подключение"_s, this);
    auto *connectionLayout = static_cast<QVBoxLayout *>(m_connection->layout());
    m_repo = new QLineEdit(m_connection);
    m_repo->setAccessibleName(u"Адрес репозитория"_s);
    m_repo->setPlaceholderText(u"git@git.example.ru:команда/каталог.git"_s);
    connect(m_repo, &QLineEdit::textChanged, this, [this](const QString &text) { m_service.setRepoURL(text); });
    connect(m_repo, &QLineEdit::returnPressed, this, [this] { m_service.setRepoURL(m_repo->text()); });
    connectionLayout->addWidget(m_repo);
    connectionLayout->addWidget(Parts::text(
        u"Приватный git-репозиторий команды. Доступом к каталогу управляет доступ к нему: убрали человека из репозитория — новых данных он не получит."_s,
        TextStyle::caption, secondary, m_connection));
    auto *keyRow = new QHBoxLayout;
    m_key = new QLineEdit(m_connection);
    m_key->setAccessibleName(u"Ключ команды"_s);
    m_key->setPlaceholderText(u"Ключ команды"_s);
    // The keychain is written when editing ends (Return or leaving the field), not per keystroke.
    connect(m_key, &QLineEdit::editingFinished, this, &SharedDirectorySettingsView::commitKey);
    connect(m_key, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_copyKey->setEnabled(!text.isEmpty());
        showKeyProblem(QString());
    });
    keyRow->addWidget(m_key, 1);
    m_showKey = new QPushButton(m_connection);
    connect(m_showKey, &QPushButton::clicked, this, [this] { setKeyVisible(!m_keyIsVisible); });
    keyRow->addWidget(m_showKey);
    m_copyKey = new QPushButton(u"Копировать"_s, m_connection);
    connect(m_copyKey, &QPushButton::clicked, this, &SharedDirectorySettingsView::copyKey);
    keyRow->addWidget(m_copyKey);
    connectionLayout->addLayout(keyRow);
    m_keyProblem = Parts::text(QString(), TextStyle::caption, Parts::red(), m_connection);
    m_keyProblem->hide();
    connectionLayout->addWidget(m_keyProblem);
    auto *createRow = new QHBoxLayout;
    auto *create = new QPushButton(u"Создать ключ команды"_s, m_connection);
    connect(create, &QPushButton::clicked, this, &SharedDirectorySettingsView::createKey);
    createRow->addWidget(create);
    createRow->addStretch();
    connectionLayout->addLayout(createRow);
    connectionLayout->addWidget(Parts::text(
        u"Ключ шифрует содержимое каталога, чтобы голоса не читал хостинг репозитория. Первый участник создаёт ключ и передаёт его команде вне git — например через общий сейф менеджера паролей."_s,
        TextStyle::caption, secondary, m_connection));
    m_layout->addWidget(m_connection);

    // Publishing, the first consent and revoking.
    m_publication = section(u"Публикация"_s, this);
    auto *publicationLayout = static_cast<QVBoxLayout *>(m_publication->layout());
    m_autoPublishSwitch = new QCheckBox(u"Публиковать моих людей"_s, m_publication);
    connect(m_autoPublishSwitch, &QCheckBox::toggled, this, &SharedDirectorySettingsView::setAutoPublish);
    publicationLayout->addWidget(m_autoPublishSwitch);
    publicationLayout->addWidget(
        Parts::text(u"Отправляются только те, кому вы дали имя. Конкретного человека можно исключить в его карточке."_s,
                    TextStyle::caption, secondary, m_publication));
    m_consent = new QWidget(m_publication);
    auto *consentLayout = new QVBoxLayout(m_consent);
    consentLayout->setContentsMargins(0, 0, 0, 0);
    consentLayout->setSpacing(6);
    consentLayout->addWidget(
        Parts::labelled(u"hand.raised"_s, u"Ваши люди ещё не публиковались"_s, TextStyle::callout, primary, m_consent));
    consentLayout->addWidget(Parts::text(
        u"Синхронизация пока только читает каталог. Прежде чем отправить голоса, посмотрите список — это биометрия людей, которые о каталоге не знают."_s,
        TextStyle::caption, secondary, m_consent));
    auto *preview = new QPushButton(u"Посмотреть и опубликовать…"_s, m_consent);
    connect(preview, &QPushButton::clicked, this, &SharedDirectorySettingsView::askToPublish);
    consentLayout->addWidget(preview, 0, Qt::AlignLeft);
    publicationLayout->addWidget(m_consent);
    auto *revoke = new QPushButton(u"Отозвать мой вклад…"_s, m_publication);
    KitColors::setTextColor(revoke, Parts::red());
    connect(revoke, &QPushButton::clicked, this, &SharedDirectorySettingsView::askToRevoke);
    publicationLayout->addWidget(revoke, 0, Qt::AlignLeft);
    m_layout->addWidget(m_publication);

    // What is shared and what is not.
    m_shared = section(u"Что уходит в каталог"_s, this);
    auto *sharedLayout = static_cast<QVBoxLayout *>(m_shared->layout());
    sharedLayout->addWidget(Parts::labelled(u"arrow.up.circle"_s,
                                            u"Голос, имя (и другие имена, которыми его зовут коллеги), должность, компания, отдел"_s,
                                            TextStyle::caption, primary, m_shared));
    sharedLayout->addWidget(Parts::labelled(u"lock"_s,
                                            u"НЕ уходят: встречи, расшифровки, заметки, отношение к вам, авто-портрет"_s,
                                            TextStyle::caption, secondary, m_shared));
    sharedLayout->addWidget(Parts::text(
        u"Голосовые отпечатки — биометрия людей, которые о каталоге не знают. Держите репозиторий приватным."_s,
        TextStyle::caption, Parts::orange(), m_shared));
    m_layout->addWidget(m_shared);

    // Contributors whose logs could not be read.
    m_diagnostics = section(u"Диагностика"_s, this);
    auto *diagnosticsLayout = static_cast<QVBoxLayout *>(m_diagnostics->layout());
    diagnosticsLayout->addWidget(Parts::text(u"Не удалось прочитать вклад некоторых участников:"_s, TextStyle::caption,
                                             primary, m_diagnostics));
    m_unreadableLines = new QVBoxLayout;
    m_unreadableLines->setSpacing(2);
    diagnosticsLayout->addLayout(m_unreadableLines);
    m_layout->addWidget(m_diagnostics);
    m_layout->addStretch();
}

void SharedDirectorySettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    readStored();
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    settle(m_service.loadFromDisk());
}

void SharedDirectorySettingsView::readStored()
{
    m_enabled = Settings::enabled();
    m_autoPublish = Settings::autoPublish();
    {
        const QSignalBlocker enabledBlocker(m_enabledSwitch);
        const QSignalBlocker publishBlocker(m_autoPublishSwitch);
        const QSignalBlocker repoBlocker(m_repo);
        m_enabledSwitch->setChecked(m_enabled);
        m_autoPublishSwitch->setChecked(m_autoPublish);
        m_repo->setText(Settings::repoURL());
    }
    m_key->setText(Settings::teamKey().value_or(QString()));
    setKeyVisible(m_keyIsVisible);
    showState();
}

void SharedDirectorySettingsView::showState()
{
    m_syncRow->setVisible(m_enabled);
    m_connection->setVisible(m_enabled);
    m_publication->setVisible(m_enabled);
    m_shared->setVisible(m_enabled);
    m_consent->setVisible(m_autoPublish && !Settings::publishConsent());
    m_copyKey->setText(m_copied ? u"Скопировано"_s : u"Копировать"_s);
    m_copyKey->setEnabled(!m_key->text().isEmpty());

    const QStringList &unreadable = m_service.unreadable();
    m_diagnostics->setVisible(m_enabled && !unreadable.isEmpty());
    while (QLayoutItem *item = m_unreadableLines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &entry : unreadable) {
        QLabel *line = Parts::text(entry, TextStyle::caption, KitColors::secondary(palette()), m_diagnostics);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_unreadableLines->addWidget(line);
        line->show(); // at once, not on the layout's later turn
    }
    showStatus();
}

void SharedDirectorySettingsView::showStatus()
{
    const QColor secondary = KitColors::secondary(palette());
    QString text;
    QString symbol;
    QColor color = secondary;
    bool syncing = false;
    std::visit(
        [&](const auto &status) {
            using Kind = std::decay_t<decltype(status)>;
            if constexpr (std::is_same_v<Kind, Status::Synced>) {
                symbol = u"checkmark.circle"_s;
                text = SharedDirectoryTexts::syncedStatus(status.records, status.sent);
            } else if constexpr (std::is_same_v<Kind, Status::Idle>) {
                text = SharedDirectoryTexts::lastExchange(Settings::lastSync(), QTimeZone::systemTimeZone(),
                                                          QLocale().name().toLatin1());
            } else if constexpr (std::is_same_v<Kind, Status::Syncing>) {
                syncing = true;
                color = KitColors::primary(palette());
                text = u"Синхронизация…"_s;
            } else if constexpr (std::is_same_v<Kind, Status::Failed>) {
                symbol = u"xmark.octagon"_s;
                color = Parts::red();
                text = status.message;
            } else {
                symbol = u"exclamationmark.circle"_s;
                color = Parts::orange();
                text = status.reason;
            }
        },
        m_service.status().value);
    const int size = QFontMetrics(TextStyles::font(TextStyle::caption)).height();
    m_statusIcon->setVisible(!symbol.isEmpty());
    m_statusIcon->setObjectName(symbol);
    m_statusIcon->setPixmap(symbol.isEmpty() ? QPixmap() : Parts::pixmap(symbol, color, size));
    m_statusProgress->setVisible(syncing);
    m_statusText->setText(text);
    KitColors::setTextColor(m_statusText, color);
    m_syncButton->setEnabled(!syncing);
}

QString SharedDirectorySettingsView::statusText() const
{
    return m_statusText->text();
}

QString SharedDirectorySettingsView::keyProblem() const
{
    return m_keyProblem->isHidden() ? QString() : m_keyProblem->text();
}

void SharedDirectorySettingsView::setEnabledSwitch(bool enabled)
{
    m_enabled = enabled;
    AppSettings::store().setBool(Settings::enabledKey, enabled);
    Q_EMIT m_service.changed();
    showState();
}

void SharedDirectorySettingsView::setAutoPublish(bool autoPublish)
{
    m_autoPublish = autoPublish;
    AppSettings::store().setBool(Settings::autoPublishKey, autoPublish);
    Q_EMIT m_service.changed();
    showState();
}

void SharedDirectorySettingsView::syncNow()
{
    settle(m_service.sync());
}

void SharedDirectorySettingsView::commitKey()
{
    switch (Settings::storeTeamKey(m_key->text())) {
    case Settings::KeyEntry::empty:
        return; // an empty field keeps the stored key
    case Settings::KeyEntry::refused:
        showKeyProblem(DirectoryCrypto::teamKeyRefusal);
        return;
    case Settings::KeyEntry::failed:
        showKeyProblem(Settings::keyStoreFailure);
        return;
    case Settings::KeyEntry::stored:
        showKeyProblem(QString());
        Q_EMIT m_service.changed();
        return;
    }
}

void SharedDirectorySettingsView::createKey()
{
    if (!Settings::teamKey()) {
        installNewKey();
        return;
    }
    // Replacing the key cuts this installation off from everything sealed with the old one.
    m_keyReplacement = ask(this, u"Заменить ключ команды?"_s,
                           u"Сохранённый ключ будет заменён новым. С новым ключом вы не прочитаете каталог, "
                           u"пока команда не перейдёт на него, а прежний ключ без копии восстановить нельзя."_s,
                           u"Заменить"_s, QMessageBox::DestructiveRole, u"Отмена"_s, [this] { installNewKey(); });
}

void SharedDirectorySettingsView::installNewKey()
{
    QString key;
    try {
        key = DirectoryCrypto::newTeamKey();
    } catch (const std::exception &) {
        showKeyProblem(describeException(std::current_exception()));
        return;
    }
    {
        const QSignalBlocker blocker(m_key); // no half-typed state in between
        m_key->setText(key);
    }
    commitKey();
    setKeyVisible(true);
    showState();
}

void SharedDirectorySettingsView::setKeyVisible(bool visible)
{
    m_keyIsVisible = visible;
    m_key->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
    m_showKey->setText(visible ? u"Скрыть"_s : u"Показать"_s);
}

void SharedDirectorySettingsView::showKeyProblem(const QString &problem)
{
    m_keyProblem->setText(problem);
    m_keyProblem->setVisible(!problem.isEmpty());
}

void SharedDirectorySettingsView::copyKey()
{
    if (m_key->text().isEmpty())
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_key->text());
    m_copied = true;
    showState();
}

void SharedDirectorySettingsView::askToPublish()
{
    m_previewNames = m_service.pendingPublishNames();
    const qsizetype count = m_previewNames.size();
    const QString title = SharedDirectoryTexts::publishTitle(count);
    const QString message = SharedDirectoryTexts::publishMessage(m_previewNames);
    if (count == 0) {
        // Nothing to publish: no consent is recorded for an empty list, so people named later are
        // still shown before they go out.
        m_publishConfirmation = ask(this, title, message, QString(), QMessageBox::AcceptRole, u"Понятно"_s, {});
        return;
    }
    m_publishConfirmation = ask(this, title, message, u"Опубликовать"_s, QMessageBox::AcceptRole, u"Не публиковать"_s, [this] {
        Settings::setPublishConsent(true);
        Q_EMIT m_service.changed();
        settle(m_service.sync());
    });
}

void SharedDirectorySettingsView::askToRevoke()
{
    m_revokeConfirmation = ask(this, u"Отозвать мой вклад из каталога?"_s,
                               u"Ваши отпечатки и имена исчезнут из каталога у всех участников при следующей синхронизации. "
                               u"В истории git они останутся, пока её не перепишут."_s,
                               u"Отозвать"_s, QMessageBox::DestructiveRole, u"Отмена"_s, [this] { settle(m_service.revoke()); });
}

} // namespace sayloom
