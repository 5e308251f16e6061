#pragma once

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <variant>

class QScreen;

namespace sayloom {

// The screens a screenshot can be taken of.
namespace ScreenGrab {

struct DisplayInfo {
    quint32 displayID = 0;
    QString name;
    bool operator==(const DisplayInfo &) const = default;
};

// A screen's display id: a 32-bit number derived from its name (stable while the screen keeps
// its name).
quint32 displayID(const QScreen &screen);
// The connected screens in the order the system lists them.
QList<DisplayInfo> availableScreens();
// The whole display at its device pixels: `QScreen::grabWindow(0)` on X11, the desktop portal's
// Screenshot call on Wayland. An error text for a display that is not connected or a capture
// that failed.
QCoro::Task<std::variant<QImage, QString>> grab(quint32 displayID);

// Our own windows that must not be in our own screenshots: `hide` runs (and the display server is
// synchronised) before each capture, `restore` after it. Empty functions: nothing is hidden.
void setPrivacyHooks(std::function<void()> hide, std::function<void()> restore);

} // namespace ScreenGrab

} // namespace sayloom
