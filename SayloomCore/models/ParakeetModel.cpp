#include "ParakeetModel.h"

namespace sayloom::ParakeetModels {

QString rawValue(ParakeetModel model)
{
    return sayloom::rawValue(model);
}

std::optional<ParakeetModel> fromRawValue(const QString &text)
{
    return sayloom::fromRawValue<ParakeetModel>(text);
}

QString displayName(ParakeetModel model)
{
    return model == ParakeetModel::v3 ? QStringLiteral("Parakeet v3") : QStringLiteral("Parakeet Ultra");
}

QString folderName(ParakeetModel model)
{
    return model == ParakeetModel::v3 ? QStringLiteral("parakeet-tdt-0.6b-v3") : QStringLiteral("parakeet-ultra");
}

} // namespace sayloom::ParakeetModels
