#pragma once

#include "roster/BridgeTile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace sayloom {

// The compact JSON of a cue tile (`BridgeTile`, shared with the roster in the core library):
// "key", then "name" and "local" only when present, then "dominant", "active".
QByteArray tileJson(const BridgeTile &tile);

// One message as a receiver decodes it: a browser message (the host and the application read
// them), an application line (the host reads them), or a message the desktop call-application
// reader builds.
struct BridgeInbound {
    qint64 v = 0;
    QString kind;
    std::optional<QString> session;
    std::optional<QString> service;
    std::optional<QString> variant;
    std::optional<double> t;
    std::optional<QList<BridgeTile>> tiles;
    std::optional<QString> status;
    std::optional<QString> detail;
    std::optional<QString> ext;
    std::optional<QStringList> variants;

    // One JSON object in UTF-8 with an integer "v" and a string "kind"; optional members may be
    // absent or null and otherwise must have their type; unknown keys are ignored. Any violation
    // rejects the whole message: none.
    static std::optional<BridgeInbound> decode(const QByteArray &bytes);

    bool operator==(const BridgeInbound &) const = default;
};

// The messages the application (and, for "app-down" and "incompatible", the host) writes.
struct BridgeOutbound {
    struct Recording {
        bool on = false;
        bool operator==(const Recording &) const = default;
    };
    struct Incompatible {
        qint64 need = 0;
        bool operator==(const Incompatible &) const = default;
    };
    struct AppDown {
        bool operator==(const AppDown &) const = default;
    };
    struct Refused {
        bool operator==(const Refused &) const = default;
    };

    std::variant<Recording, Incompatible, AppDown, Refused> message;

    static BridgeOutbound recording(bool on) { return {Recording{on}}; }
    static BridgeOutbound incompatible(qint64 need) { return {Incompatible{need}}; }
    static BridgeOutbound appDown() { return {AppDown{}}; }
    static BridgeOutbound refused() { return {Refused{}}; }

    // The exact compact text, without a line end: {"v":1,"kind":"recording","on":true} and so on.
    QByteArray json() const;

    bool operator==(const BridgeOutbound &) const = default;
};

} // namespace sayloom
