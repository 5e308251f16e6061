#pragma once

#include "settingswindow/ProfileEditor.h"
#include "settingswindow/SettingsForm.h"

#include <QLineEdit>

namespace sayloom {

// The "Профиль" pane: the owner's name and department, loaded when shown and written on Return
// and when the pane goes away.
class ProfilePane : public SettingsForm {
    Q_OBJECT
public:
    explicit ProfilePane(ModelContext &context, QWidget *parent = nullptr);
    ~ProfilePane() override;

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *departmentField() const { return m_department; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void saveBoth();

    ProfileEditor m_editor;
    QLineEdit *m_name;
    QLineEdit *m_department;
};

} // namespace sayloom
