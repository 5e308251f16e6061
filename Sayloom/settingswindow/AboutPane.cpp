#include "settingswindow/AboutPane.h"

#include "entry/ProgramInfo.h"
#include "interfacekit/KitStyle.h"
#include "settingswindow/AboutTexts.h"
#include "settingswindow/SettingsForm.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

#ifndef SAYLOOM_BUILD_NUMBER
#define SAYLOOM_BUILD_NUMBER ""
#endif

namespace sayloom {

QString AboutPane::buildNumber()
{
    return QStringLiteral(SAYLOOM_BUILD_NUMBER);
}

AboutPane::AboutPane(std::function<void()> onCheckForUpdates, const QUrl &releasesURL, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"aboutPane"_s);
    setWindowTitle(u"О приложении"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    column->addStretch(1);
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        auto *image = new QLabel;
        image->setObjectName(u"icon"_s);
        image->setPixmap(icon.pixmap(96, 96));
        image->setAlignment(Qt::AlignHCenter);
        column->addWidget(image);
    }
    auto *name = new QLabel(AboutTexts::productName);
    name->setObjectName(u"name"_s);
    name->setFont(TextStyles::font(TextStyle::title, QFont::DemiBold));
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name);
    auto *version = new QLabel(AboutTexts::versionLine(ProgramInfo::version(), buildNumber()));
    version->setObjectName(u"version"_s);
    version->setFont(TextStyles::font(TextStyle::callout));
    version->setAlignment(Qt::AlignHCenter);
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    KitColors::setTextColor(version, KitColors::secondary(version->palette()));
    column->addWidget(version);
    auto *description = new QLabel(AboutTexts::description);
    description->setObjectName(u"description"_s);
    description->setWordWrap(true);
    description->setMaximumWidth(360);
    description->setAlignment(Qt::AlignHCenter);
    KitColors::setTextColor(description, KitColors::secondary(description->palette()));
    column->addWidget(description, 0, Qt::AlignHCenter);
    auto *check = new QPushButton(themeSymbol({u"view-refresh"_s}, palette().color(QPalette::ButtonText), 16),
                                  AboutTexts::checkForUpdates);
    check->setObjectName(u"checkForUpdates"_s);
    check->setMinimumHeight(32);
    connect(check, &QPushButton::clicked, this, [onCheckForUpdates] {
        if (onCheckForUpdates)
            onCheckForUpdates();
    });
    column->addWidget(check, 0, Qt::AlignHCenter);
    if (releasesURL.isValid()) {
        auto *link = new QLabel(u"<a href=\""_s + releasesURL.toString(QUrl::FullyEncoded).toHtmlEscaped() + u"\">"_s
                                + AboutTexts::releasesLink + u"</a>"_s);
        link->setObjectName(u"releases"_s);
        link->setFont(TextStyles::font(TextStyle::callout));
        link->setOpenExternalLinks(true);
        link->setAlignment(Qt::AlignHCenter);
        column->addWidget(link);
    }
    column->addStretch(1);
}

} // namespace sayloom
