#pragma once

#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace sayloom {

// The "О приложении" pane: icon, name, version and build, a sentence, the update check and the
// releases page.
class AboutPane : public QWidget {
    Q_OBJECT
public:
    AboutPane(std::function<void()> onCheckForUpdates, const QUrl &releasesURL, QWidget *parent = nullptr);

    // The build number this program was made with; empty when the build set none.
    static QString buildNumber();
};

} // namespace sayloom
