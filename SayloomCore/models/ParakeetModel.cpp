#include "ParakeetModel.h"

namespace sayloom::ParakeetModels {

QString rawValue(ParakeetModel model)
{
    return model == ParakeetModel::v3 ? QStringLiteral("v3") : QStringLiteral("ultra");
}

std::optional<ParakeetModel> fromRawValue(const QString &text)
{
    if (text == u"v3")
        return ParakeetModel::v3;
    if (text == u"ultra")
        return ParakeetModel::ultra;
    return std::nullopt;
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
