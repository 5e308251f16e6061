#pragma once

#include <QString>

namespace sayloom {

// The desktop entry through which the desktop starts Sayloom and hands it "sayloom:" links
// (MimeType x-scheme-handler/sayloom): "com.sayloom.app.desktop" in the user's applications
// folder ($XDG_DATA_HOME/applications).
namespace DesktopEntry {

QString fileName();
QString defaultFolder();

// The entry's text for an executable at `executablePath`; empty when the path cannot stand in a
// desktop entry (control characters would break its lines).
QString text(const QString &executablePath);

// Writes the entry into `folder` when it is missing or differs (for this executable); true when
// the file holds the entry afterwards.
bool install(const QString &executablePath, const QString &folder = defaultFolder());

} // namespace DesktopEntry

} // namespace sayloom
