#pragma once

#include "storage/StoreHealth.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace sayloom {

class PersistenceController;

// The store step of the graphical launch: the keyring becomes the settings' secret reader, a data
// folder move staged in the last run is carried out, the store opens with its launch snapshot, and
// the store-health record learns to tell a schema changed by another build and to show its alert.
namespace LaunchStore {

// How long after the launch the store's records are counted into the log.
inline constexpr std::chrono::seconds countProbeDelay{10};

// Opens the shared store for the graphical launch (the interval "launch.storeOpenAndSnapshot").
// None with the reason, written to the log and to standard error, when it cannot be opened.
struct Opening {
    PersistenceController *controller = nullptr;
    QString failure;
};
Opening open();

// Wires `StoreHealth::shared()` to the open store: the schema question asks the store's stamp,
// the presenter shows `showStoreFailureAlert` on the main thread while `owner` lives, and a
// failure recorded before this call is presented once.
void installHealthHandlers(QObject &owner);

// The critical alert "Данные не сохраняются" with its two buttons; "Завершить Sayloom" quits the
// application, "Продолжить без сохранения" closes the alert.
void showStoreFailureAlert(const StoreHealth::Failure &failure);

} // namespace LaunchStore

} // namespace sayloom
