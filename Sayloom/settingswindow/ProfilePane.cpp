#include "settingswindow/ProfilePane.h"

#include <QFormLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sayloom {

ProfilePane::ProfilePane(ModelContext &context, QWidget *parent)
    : SettingsForm(u"Профиль"_s, parent), m_editor(context)
{
    setObjectName(u"profilePane"_s);
    QGroupBox *section = addSection(u"Профиль"_s);
    auto *fields = new QFormLayout;
    m_name = new QLineEdit;
    m_name->setObjectName(u"name"_s);
    m_name->setPlaceholderText(ProfileEditor::namePlaceholder);
    m_name->setToolTip(ProfileEditor::nameHelp);
    m_department = new QLineEdit;
    m_department->setObjectName(u"department"_s);
    m_department->setPlaceholderText(ProfileEditor::departmentPlaceholder);
    m_department->setToolTip(ProfileEditor::departmentHelp);
    fields->addRow(ProfileEditor::nameLabel, m_name);
    fields->addRow(ProfileEditor::departmentLabel, m_department);
    layoutOf(section)->addLayout(fields);
    layoutOf(section)->addWidget(note(ProfileEditor::caption));
    finish();

    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) { m_editor.setName(text); });
    connect(m_department, &QLineEdit::textEdited, this, [this](const QString &text) { m_editor.setDepartment(text); });
    connect(m_name, &QLineEdit::returnPressed, this, [this] { m_editor.saveName(); });
    connect(m_department, &QLineEdit::returnPressed, this, [this] { m_editor.saveDepartment(); });
}

ProfilePane::~ProfilePane()
{
    saveBoth();
}

void ProfilePane::showEvent(QShowEvent *event)
{
    SettingsForm::showEvent(event);
    m_editor.load();
    const QSignalBlocker nameBlocker(m_name);
    const QSignalBlocker departmentBlocker(m_department);
    m_name->setText(m_editor.name());
    m_department->setText(m_editor.department());
}

void ProfilePane::hideEvent(QHideEvent *event)
{
    saveBoth();
    SettingsForm::hideEvent(event);
}

void ProfilePane::saveBoth()
{
    m_editor.saveName();
    m_editor.saveDepartment();
}

} // namespace sayloom
