#pragma once

#include "settingswindow/OnboardingFlow.h"
#include "settingswindow/PermissionsModel.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

class QCheckBox;
class QStackedWidget;

namespace sayloom {

class LaunchAtLoginRow;
class ModelContext;
class PermissionBadge;

// The row of dots under the first-run sheet, the current one in the accent colour.
class StepDots : public QWidget {
    Q_OBJECT
public:
    StepDots(int count, QWidget *parent = nullptr);
    void setCurrent(int current);
    int current() const { return m_current; }
    int count() const { return m_count; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count;
    int m_current = 0;
};

// The first-run sheet: the user's name, the microphone, screenshots of the call window, and
// automatic recording with launch at login. Nothing is required; finishing or skipping hands the
// typed name (as typed) to `onFinish`, and the host closes the sheet.
class OnboardingSheet : public QDialog {
    Q_OBJECT
public:
    OnboardingSheet(std::function<void(const QString &name)> onFinish,
                    PermissionsModel::Probe probe = PermissionsModel::desktopProbe(), QWidget *parent = nullptr);

    int step() const { return m_flow.step(); }
    QLineEdit *nameField() const { return m_name; }
    QPushButton *leftButton() const { return m_left; }
    QPushButton *rightButton() const { return m_right; }
    QCheckBox *autoStartToggle() const { return m_autoStart; }
    LaunchAtLoginRow *launchAtLogin() const { return m_launchAtLogin; }
    PermissionsModel &permissions() { return *m_permissions; }
    StepDots *dots() const { return m_dots; }

    // The host of the main window: while "sayloom.onboarding.askedName" is false, shows the sheet
    // over `parent`; a non-blank name becomes the owner's name in `context`, and any close marks
    // the sheet as done. Answers the sheet shown, or none.
    static OnboardingSheet *presentIfNeeded(QWidget *parent, ModelContext &context,
                                            PermissionsModel::Probe probe = PermissionsModel::desktopProbe());

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *stepPage(int step);
    QWidget *permissionRow(bool microphone);
    void advance();
    void showStep();
    void showPermissions();
    void finishSheet();

    std::function<void(const QString &)> m_onFinish;
    PermissionsModel *m_permissions;
    OnboardingFlow m_flow;
    QStackedWidget *m_pages = nullptr;
    QLineEdit *m_name = nullptr;
    QCheckBox *m_autoStart = nullptr;
    LaunchAtLoginRow *m_launchAtLogin = nullptr;
    PermissionBadge *m_microphoneBadge = nullptr;
    QPushButton *m_microphoneButton = nullptr;
    PermissionBadge *m_screenBadge = nullptr;
    QPushButton *m_screenButton = nullptr;
    QPushButton *m_left = nullptr;
    QPushButton *m_right = nullptr;
    StepDots *m_dots = nullptr;
};

} // namespace sayloom
