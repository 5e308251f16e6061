#pragma once

#include <QJsonArray>
#include <QString>

namespace sayloom {

// The fixed catalogue of the 19 archive tools, built once per process and read-only afterwards.
namespace AssistantToolCatalogue {

// The catalogue as written in the program (JSON text).
const char *sourceText();
// The entries, in catalogue order.
const QJsonArray &catalogue();
// The entries as compact JSON text ("[]" if they could not be written).
const QString &catalogueJSON();

} // namespace AssistantToolCatalogue

} // namespace sayloom
