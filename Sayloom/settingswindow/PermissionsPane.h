#pragma once

#include "settingswindow/PermissionsModel.h"
#include "settingswindow/SettingsForm.h"

#include <QPushButton>

#include <memory>

namespace sayloom {

// The "Разрешения" pane: a row per permission with its badge and the one action that can change
// it. Refreshed when the application becomes active again.
class PermissionsPane : public SettingsForm {
    Q_OBJECT
public:
    explicit PermissionsPane(PermissionsModel::Probe probe = PermissionsModel::desktopProbe(), QWidget *parent = nullptr);

    PermissionsModel &model() { return *m_model; }

private:
    struct Row {
        PermissionBadge *badge = nullptr;
        QPushButton *button = nullptr;
    };
    Row addRow(QVBoxLayout *layout, const QString &name, const QString &iconName, const QString &title,
               const QString &subtitle);
    void showStates();

    PermissionsModel *m_model;
    Row m_microphone;
    Row m_screen;
    Row m_callWindow;
};

} // namespace sayloom
