#pragma once

#include "settingswindow/PermissionStates.h"
#include "settingswindow/SettingsFormControls.h"

#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QSlider>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace sayloom {

// The desktop theme's symbolic icon `name` (without "-symbolic") drawn `size` pixels square in
// `color`; the first of `names` the theme has. A null pixmap when it has none.
QPixmap themeSymbol(const QStringList &names, const QColor &color, int size);

// A settings pane's grouped form: titled sections stacked in a scrolling column.
class SettingsForm : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsForm(const QString &paneTitle, QWidget *parent = nullptr);

    // A new section at the end; an empty title gives a section without a header.
    QGroupBox *addSection(const QString &title);
    // The layout of a section made by `addSection`.
    static QVBoxLayout *layoutOf(QGroupBox *section);
    // Ends the column (a stretch below the last section).
    void finish();

    // A line below a control: caption font, secondary colour, wrapping.
    static QLabel *note(const QString &text, QWidget *parent = nullptr);

private:
    QVBoxLayout *m_column;
};

// The slider row: the title with the current value as text on the first line, a slider over
// whole steps of the range on the second. Moving the slider stores the snapped value through
// `write`; the text always shows the value as stored.
class LabeledValueSlider : public QWidget {
    Q_OBJECT
public:
    LabeledValueSlider(SettingsFormControls::Slider slider, std::function<double()> read,
                       std::function<void(double)> write, QWidget *parent = nullptr);

    QSlider *slider() const { return m_slider; }
    QString valueText() const { return m_value->text(); }
    // Reads the stored value again.
    void refresh();

private:
    SettingsFormControls::Slider m_description;
    std::function<double()> m_read;
    std::function<void(double)> m_write;
    QSlider *m_slider;
    QLabel *m_value;
};

// The notice the language-model panes show while the language model is off.
class LLMDisabledNotice : public QWidget {
    Q_OBJECT
public:
    explicit LLMDisabledNotice(QWidget *parent = nullptr);
};

// A permission's state: its symbol in the state's colour and its label.
class PermissionBadge : public QWidget {
    Q_OBJECT
public:
    explicit PermissionBadge(PermissionState state, QWidget *parent = nullptr);
    void setState(PermissionState state);
    PermissionState state() const { return m_state; }
    QString text() const { return m_label->text(); }

private:
    PermissionState m_state;
    QLabel *m_icon;
    QLabel *m_label;
};

} // namespace sayloom
