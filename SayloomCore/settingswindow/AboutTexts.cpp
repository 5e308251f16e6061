#include "settingswindow/AboutTexts.h"

namespace sayloom::AboutTexts {

QString versionLine(const QString &version, const QString &build)
{
    const QString dash = QStringLiteral("—");
    return QStringLiteral("Версия ") + (version.isEmpty() ? dash : version) + QStringLiteral(" (")
           + (build.isEmpty() ? dash : build) + QStringLiteral(")");
}

} // namespace sayloom::AboutTexts
