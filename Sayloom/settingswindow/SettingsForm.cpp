#include "settingswindow/SettingsForm.h"

#include "interfacekit/KitStyle.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sayloom {

QPixmap themeSymbol(const QStringList &names, const QColor &color, int size)
{
    static const QStringList categories{u"actions"_s, u"status"_s, u"devices"_s, u"apps"_s, u"places"_s,
                                        u"mimetypes"_s, u"emblems"_s, u"categories"_s, u"legacy"_s};
    for (const QString &name : names) {
        for (const QString &category : categories) {
            const QString symbol = category + u'/' + name + u"-symbolic"_s;
            const QPixmap pixmap = Symbols::pixmap(symbol, color, size);
            if (!pixmap.isNull())
                return pixmap;
        }
    }
    for (const QString &name : names) {
        const QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull())
            return icon.pixmap(size, size);
    }
    return QPixmap();
}

SettingsForm::SettingsForm(const QString &paneTitle, QWidget *parent) : QScrollArea(parent)
{
    setObjectName(u"settingsForm"_s);
    setWindowTitle(paneTitle);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(20, 16, 20, 16);
    m_column->setSpacing(14);
    setWidget(content);
}

QGroupBox *SettingsForm::addSection(const QString &title)
{
    auto *section = new QGroupBox(title);
    auto *layout = new QVBoxLayout(section);
    layout->setSpacing(8);
    m_column->addWidget(section);
    return section;
}

QVBoxLayout *SettingsForm::layoutOf(QGroupBox *section)
{
    return static_cast<QVBoxLayout *>(section->layout());
}

void SettingsForm::finish()
{
    m_column->addStretch(1);
}

QLabel *SettingsForm::note(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(TextStyles::font(TextStyle::caption));
    KitColors::setTextColor(label, KitColors::secondary(label->palette()));
    return label;
}

// ---- Slider row ----------------------------------------------------------------------------------

LabeledValueSlider::LabeledValueSlider(SettingsFormControls::Slider slider, std::function<double()> read,
                                       std::function<void(double)> write, QWidget *parent)
    : QWidget(parent), m_description(std::move(slider)), m_read(std::move(read)), m_write(std::move(write))
{
    namespace Form = SettingsFormControls;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *line = new QHBoxLayout;
    auto *title = new QLabel(m_description.title);
    m_value = new QLabel;
    m_value->setObjectName(u"value"_s);
    KitColors::setTextColor(m_value, KitColors::secondary(m_value->palette()));
    line->addWidget(title);
    line->addStretch(1);
    line->addWidget(m_value);
    layout->addLayout(line);

    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setObjectName(u"slider"_s);
    const double step = m_description.step;
    m_slider->setRange(Form::positionOf(m_description.minimum, step), Form::positionOf(m_description.maximum, step));
    layout->addWidget(m_slider);
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        m_write(SettingsFormControls::valueAt(position, m_description.step));
        refresh();
    });
    refresh();
}

void LabeledValueSlider::refresh()
{
    const double value = m_read();
    m_value->setText(m_description.format ? m_description.format(value) : QString::number(value));
    const QSignalBlocker blocker(m_slider);
    m_slider->setValue(SettingsFormControls::positionOf(value, m_description.step));
}

// ---- Notice ---------------------------------------------------------------------------------------

LLMDisabledNotice::LLMDisabledNotice(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"llmDisabledNotice"_s);
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto *icon = new QLabel;
    icon->setPixmap(themeSymbol({u"starred"_s}, KitColors::secondary(palette()), 40));
    icon->setAlignment(Qt::AlignHCenter);
    auto *title = new QLabel(SettingsFormControls::llmDisabledTitle);
    title->setFont(TextStyles::font(TextStyle::title, QFont::DemiBold));
    title->setAlignment(Qt::AlignHCenter);
    auto *description = new QLabel(SettingsFormControls::llmDisabledDescription);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter);
    KitColors::setTextColor(description, KitColors::secondary(description->palette()));
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(description);
    layout->addStretch(1);
}

// ---- Badge ----------------------------------------------------------------------------------------

PermissionBadge::PermissionBadge(PermissionState state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(u"permissionBadge"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_icon = new QLabel;
    m_label = new QLabel;
    m_label->setFont(TextStyles::font(TextStyle::callout));
    KitColors::setTextColor(m_label, KitColors::secondary(m_label->palette()));
    layout->addWidget(m_icon);
    layout->addWidget(m_label);
    setState(state);
}

void PermissionBadge::setState(PermissionState state)
{
    m_state = state;
    QColor color;
    switch (state) {
    case PermissionState::granted:
        color = QColor(52, 199, 89);
        break;
    case PermissionState::denied:
        color = QColor(255, 59, 48);
        break;
    case PermissionState::notDetermined:
        color = KitColors::secondary(palette());
        break;
    }
    m_icon->setPixmap(themeSymbol({PermissionStates::badgeIconName(state)}, color, 16));
    m_label->setText(PermissionStates::badgeLabel(state));
}

} // namespace sayloom
