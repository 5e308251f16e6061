#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QWidget>

namespace sayloom {

// The launch-at-login switch (the recording pane and the first-run sheet): shows whether the
// autostart entry is on, changes it, and shows a failed change below it until one succeeds.
class LaunchAtLoginRow : public QWidget {
    Q_OBJECT
public:
    explicit LaunchAtLoginRow(const QString &title = QStringLiteral("Запускать при входе в систему"),
                              QWidget *parent = nullptr);

    QCheckBox *toggle() const { return m_toggle; }
    QLabel *errorLine() const { return m_error; }
    // Shows the entry's state again; the error line stays.
    void refresh();

private:
    void change(bool enabled);

    QCheckBox *m_toggle;
    QLabel *m_error;
};

} // namespace sayloom
