#pragma once

#include "settings/SettingEnumerations.h"

#include <QList>
#include <QString>

#include <optional>

namespace sayloom {

// The catalogue's view of the Parakeet model variants (`ParakeetModel`, a setting choice).
namespace ParakeetModels {

inline QList<ParakeetModel> allModels()
{
    return allCases<ParakeetModel>();
}

// "v3" or "ultra".
QString rawValue(ParakeetModel model);
// Exactly "v3" or "ultra" (case matters); none for any other text.
std::optional<ParakeetModel> fromRawValue(const QString &text);
// "Parakeet v3" or "Parakeet Ultra".
QString displayName(ParakeetModel model);
// The name of the variant's folder in the Parakeet models folder, and the top folder of its
// archive: "parakeet-tdt-0.6b-v3" or "parakeet-ultra".
QString folderName(ParakeetModel model);

} // namespace ParakeetModels

} // namespace sayloom
