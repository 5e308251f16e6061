#include "settingswindow/MicrophoneUsersSection.h"

#include "calldetection/CallDetector.h"
#include "capture/MicListenerRegistry.h"
#include "interfacekit/KitStyle.h"
#include "settingswindow/ProgramIcons.h"
#include "settingswindow/SettingsForm.h"

#include <QCheckBox>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

namespace List = MicrophoneUsersList;

struct Snapshot {
    std::set<QString> holders;
    QMap<QString, QString> streamIcons;
};

QPixmap placeholderIcon(bool isStable, const QPalette &palette)
{
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap tile(QSize(22, 22) * ratio);
    tile.setDevicePixelRatio(ratio);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, 22, 22), 5, 5);
    painter.fillPath(path, KitColors::secondary(palette, 0.18));
    const QPixmap symbol = themeSymbol({isStable ? u"application-x-executable"_s : u"dialog-question"_s},
                                       KitColors::secondary(palette), 12);
    if (!symbol.isNull())
        painter.drawPixmap(QRectF(5, 5, 12, 12), symbol, symbol.rect());
    painter.end();
    return tile;
}

} // namespace

MicrophoneUsersSection::Sources MicrophoneUsersSection::desktopSources()
{
    Sources sources;
    const CallDetector::Probe probe = CallDetector::soundServerProbe();
    sources.holders = probe.holders;
    sources.streamIcons = &ProgramIcons::streamIconNames;
    sources.entryIcon = &ProgramIcons::desktopEntryIconName;
    return sources;
}

MicrophoneUsersSection::MicrophoneUsersSection(MicListenerRegistry &registry, Sources sources, QWidget *parent)
    : QGroupBox(List::header, parent), m_registry(registry), m_sources(std::move(sources))
{
    setObjectName(u"microphoneUsers"_s);
    auto *layout = new QVBoxLayout(this);
    m_rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    layout->addWidget(m_rows);

    auto *actions = new QHBoxLayout;
    m_refresh = new QPushButton(themeSymbol({u"view-refresh"_s}, palette().color(QPalette::ButtonText), 16),
                                List::refreshTitle);
    m_refresh->setObjectName(u"refresh"_s);
    m_refresh->setToolTip(List::refreshHelp);
    m_excludedCount = SettingsForm::note(QString());
    m_excludedCount->setObjectName(u"excludedCount"_s);
    m_excludedCount->setWordWrap(false);
    m_clear = new QPushButton(List::clearTitle);
    m_clear->setObjectName(u"clear"_s);
    m_clear->setToolTip(List::clearHelp);
    actions->addWidget(m_refresh);
    actions->addStretch(1);
    actions->addWidget(m_excludedCount);
    actions->addWidget(m_clear);
    layout->addLayout(actions);
    layout->addWidget(SettingsForm::note(List::footer));

    connect(m_refresh, &QPushButton::clicked, this, &MicrophoneUsersSection::startRefresh);
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_registry.clear();
        startRefresh();
    });
    connect(&m_registry, &MicListenerRegistry::listenersChanged, this, &MicrophoneUsersSection::rebuildRows);
    connect(&m_registry, &MicListenerRegistry::exclusionsChanged, this, &MicrophoneUsersSection::rebuildRows);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            startRefresh();
    });
    rebuildRows();
    startRefresh();
}

MicrophoneUsersSection::~MicrophoneUsersSection()
{
    // A refresh still reading the holders publishes nothing.
    ++m_generation;
}

QList<List::Entry> MicrophoneUsersSection::currentRows() const
{
    QList<List::Entry> listeners;
    for (const MicListener &listener : m_registry.listeners())
        listeners.append({listener.key, listener.name, listener.lastSeen, listener.isStable});
    return List::rows(listeners, m_registry.ignoredKeys());
}

void MicrophoneUsersSection::startRefresh()
{
    const quint64 generation = ++m_generation;
    QPointer<MicrophoneUsersSection> self(this);
    auto holders = m_sources.holders;
    auto streamIcons = m_sources.streamIcons;
    auto *watcher = new QFutureWatcher<Snapshot>(this);
    connect(watcher, &QFutureWatcher<Snapshot>::finished, this, [self, watcher, generation] {
        watcher->deleteLater();
        if (!self || generation != self->m_generation)
            return;
        const Snapshot snapshot = watcher->result();
        self->m_registry.noteHolders(snapshot.holders);
        std::set<QString> live;
        if (!snapshot.holders.empty()) {
            for (const auto &[raw, resolution] : self->m_registry.resolve(snapshot.holders))
                live.insert(resolution.key);
        }
        self->m_liveKeys = live;
        QMap<QString, QIcon> icons = self->m_icons;
        for (const List::Entry &row : self->currentRows()) {
            if (!row.isStable || icons.contains(row.key))
                continue;
            QIcon icon = ProgramIcons::iconNamed(snapshot.streamIcons.value(row.key));
            if (icon.isNull() && self->m_sources.entryIcon)
                icon = ProgramIcons::iconNamed(self->m_sources.entryIcon(row.key));
            if (!icon.isNull())
                icons.insert(row.key, icon);
        }
        self->m_icons = icons;
        self->rebuildRows();
        Q_EMIT self->refreshed();
    });
    watcher->setFuture(QtConcurrent::run([holders, streamIcons] {
        Snapshot snapshot;
        if (holders)
            snapshot.holders = holders();
        if (streamIcons)
            snapshot.streamIcons = streamIcons();
        return snapshot;
    }));
}

void MicrophoneUsersSection::rebuildRows()
{
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<List::Entry> rows = currentRows();
    if (rows.isEmpty()) {
        auto *empty = new QWidget;
        empty->setObjectName(u"emptyState"_s);
        auto *line = new QHBoxLayout(empty);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(10);
        auto *icon = new QLabel;
        icon->setPixmap(themeSymbol({u"microphone-disabled"_s, u"audio-input-microphone"_s},
                                    KitColors::secondary(palette(), 0.6), 22));
        line->addWidget(icon);
        line->addWidget(SettingsForm::note(List::emptyText), 1);
        m_rowsLayout->addWidget(empty);
    }
    for (const List::Entry &entry : rows)
        m_rowsLayout->addWidget(rowWidget(entry));
    const QString count = List::excludedCount(m_registry.ignoredKeys());
    m_excludedCount->setText(count);
    m_excludedCount->setVisible(!count.isEmpty());
    m_clear->setEnabled(!m_registry.listeners().empty());
}

QWidget *MicrophoneUsersSection::rowWidget(const List::Entry &entry)
{
    auto *row = new QWidget;
    row->setObjectName(u"row:"_s + entry.key);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 3, 0, 3);
    line->setSpacing(10);
    auto *icon = new QLabel;
    icon->setObjectName(u"icon"_s);
    icon->setFixedSize(22, 22);
    const auto found = m_icons.constFind(entry.key);
    icon->setPixmap(found != m_icons.cend() ? found->pixmap(22, 22) : placeholderIcon(entry.isStable, palette()));
    line->addWidget(icon);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    auto *name = new QLabel(List::displayName(entry));
    name->setObjectName(u"name"_s);
    nameLine->addWidget(name);
    if (m_liveKeys.contains(entry.key)) {
        auto *mark = new QLabel(u"● "_s + List::liveMark);
        mark->setObjectName(u"liveMark"_s);
        mark->setToolTip(List::liveMarkHelp);
        mark->setFont(TextStyles::font(TextStyle::caption));
        mark->setStyleSheet(u"QLabel { border-radius: 7px; padding: 1px 6px; background: rgba(128,128,128,0.18); }"_s);
        nameLine->addWidget(mark);
    }
    nameLine->addStretch(1);
    texts->addLayout(nameLine);
    auto *details = SettingsForm::note(List::details(entry, Date::now()));
    details->setObjectName(u"details"_s);
    details->setWordWrap(false);
    texts->addWidget(details);
    line->addLayout(texts, 1);
    line->addSpacing(12);

    if (entry.isStable) {
        auto *exclude = new QCheckBox;
        exclude->setObjectName(u"exclude"_s);
        exclude->setToolTip(List::excludeHelp);
        exclude->setAccessibleName(List::excludeTitle + u": "_s + List::displayName(entry));
        exclude->setChecked(m_registry.ignoredKeys().contains(entry.key));
        const QString key = entry.key;
        connect(exclude, &QCheckBox::toggled, this, [this, key](bool checked) {
            // The registry's change rebuilds the rows; do it after this box's own signal ends.
            QMetaObject::invokeMethod(this, [this, key, checked] { m_registry.setIgnored(key, checked); },
                                      Qt::QueuedConnection);
        });
        line->addWidget(exclude);
    } else {
        auto *cannot = SettingsForm::note(List::cannotExclude);
        cannot->setObjectName(u"cannotExclude"_s);
        cannot->setWordWrap(false);
        cannot->setToolTip(List::cannotExcludeHelp);
        line->addWidget(cannot);
    }
    return row;
}

} // namespace sayloom
