#pragma once

#include <QString>

#include <functional>

namespace sayloom {

// System-log lines of the store lifecycle, tagged by area: "[Sayloom][backup] ...",
// "[Sayloom][launch] ...", "[Sayloom][repair] ...", "[Sayloom][migrate] ...".
namespace StoreLog {

void write(QStringView area, const QString &message);

// Every line written here is also handed to this observer (for tests that read what the store
// reported); an empty observer removes it. Thread-safe.
using Observer = std::function<void(const QString &line)>;
void setObserver(Observer observer);

} // namespace StoreLog

} // namespace sayloom
