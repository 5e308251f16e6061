#pragma once

#include <QString>

namespace sayloom {

// The texts of the "О приложении" pane.
namespace AboutTexts {

// "Версия 1.4 (212)"; an empty version or build shows "—".
QString versionLine(const QString &version, const QString &build);

inline const QString productName = QStringLiteral("Sayloom");
inline const QString description = QStringLiteral(
    "Локальная расшифровка звонков и узнавание участников по голосу. Всё работает на вашем устройстве — без облака.");
inline const QString checkForUpdates = QStringLiteral("Проверить обновления…");
inline const QString releasesLink = QStringLiteral("Страница релизов");

} // namespace AboutTexts

} // namespace sayloom
