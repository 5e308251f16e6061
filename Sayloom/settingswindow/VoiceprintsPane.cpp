#include "settingswindow/VoiceprintsPane.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sayloom {

VoiceprintsPane::VoiceprintsPane(ModelContext &context, std::function<VoiceprintRoutines::Interaction()> interaction,
                                 QWidget *parent)
    : SettingsForm(u"Голосовые отпечатки"_s, parent)
{
    setObjectName(u"voiceprintsPane"_s);
    QGroupBox *section = addSection(u"Голосовые отпечатки людей"_s);
    auto *buttons = new QWidget;
    buttons->setToolTip(VoiceprintTransfer::helpText);
    auto *line = new QHBoxLayout(buttons);
    line->setContentsMargins(0, 0, 0, 0);
    const QColor ink = palette().color(QPalette::ButtonText);
    auto *exportButton = new QPushButton(themeSymbol({u"document-send"_s, u"document-save"_s}, ink, 16), u"Экспортировать…"_s);
    exportButton->setObjectName(u"export"_s);
    auto *importButton = new QPushButton(themeSymbol({u"document-open"_s}, ink, 16), u"Импортировать…"_s);
    importButton->setObjectName(u"import"_s);
    line->addWidget(exportButton);
    line->addWidget(importButton);
    line->addStretch(1);
    layoutOf(section)->addWidget(buttons);
    layoutOf(section)->addWidget(note(VoiceprintTransfer::paneCaption));
    finish();
    ModelContext *store = &context;
    connect(exportButton, &QPushButton::clicked, this,
            [store, interaction] { VoiceprintRoutines::exportToFile(*store, interaction()); });
    connect(importButton, &QPushButton::clicked, this,
            [store, interaction] { VoiceprintRoutines::importFromFile(*store, interaction()); });
}

} // namespace sayloom
