#pragma once

#include "settingswindow/MicrophoneUsersList.h"

#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QMap>
#include <QPushButton>

#include <functional>
#include <set>

class QVBoxLayout;

namespace sayloom {

class MicListenerRegistry;

// The recording pane's list of programs that have used the microphone: a row per remembered
// program and per exclusion, the "сейчас" mark on those holding it at the last refresh, their
// icons, the exclusion checkbox, "Обновить" and "Очистить список". A refresh reads the holders
// off the main thread and is dropped when a newer one starts or the section goes.
class MicrophoneUsersSection : public QGroupBox {
    Q_OBJECT
public:
    struct Sources {
        // The holder keys now (the call detector's snapshot); run off the main thread.
        std::function<std::set<QString>()> holders;
        // Icon names of the recording streams by binary; run off the main thread.
        std::function<QMap<QString, QString>()> streamIcons;
        // Icon name of the desktop entry that starts a binary.
        std::function<QString(const QString &binary)> entryIcon;
    };
    static Sources desktopSources();

    MicrophoneUsersSection(MicListenerRegistry &registry, Sources sources, QWidget *parent = nullptr);
    ~MicrophoneUsersSection() override;

    void startRefresh();
    const std::set<QString> &liveKeys() const { return m_liveKeys; }
    const QMap<QString, QIcon> &icons() const { return m_icons; }
    QPushButton *clearButton() const { return m_clear; }
    QPushButton *refreshButton() const { return m_refresh; }

Q_SIGNALS:
    // A refresh has published its holders and icons.
    void refreshed();

private:
    QList<MicrophoneUsersList::Entry> currentRows() const;
    void rebuildRows();
    QWidget *rowWidget(const MicrophoneUsersList::Entry &entry);

    MicListenerRegistry &m_registry;
    Sources m_sources;
    QMap<QString, QIcon> m_icons;
    std::set<QString> m_liveKeys;
    quint64 m_generation = 0;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QLabel *m_excludedCount = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_clear = nullptr;
};

} // namespace sayloom
