#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <variant>

namespace sayloom {

// Who spoke a live line: the user who records (every microphone line), a call participant by the
// name the call application showed, several of them at once, or someone the cues do not identify.
struct LiveSpeaker {
    struct Owner {
        bool operator==(const Owner &) const = default;
    };
    struct Named {
        QString name;
        bool operator==(const Named &) const = default;
    };
    struct Several {
        bool operator==(const Several &) const = default;
    };
    struct Unknown {
        bool operator==(const Unknown &) const = default;
    };

    std::variant<Owner, Named, Several, Unknown> value{Unknown{}};

    static LiveSpeaker owner() { return {Owner{}}; }
    static LiveSpeaker named(QString name) { return {Named{std::move(name)}}; }
    static LiveSpeaker several() { return {Several{}}; }
    static LiveSpeaker unknown() { return {Unknown{}}; }

    bool isOwner() const { return std::holds_alternative<Owner>(value); }
    bool isNamed() const { return std::holds_alternative<Named>(value); }
    bool isSeveral() const { return std::holds_alternative<Several>(value); }
    bool isUnknown() const { return std::holds_alternative<Unknown>(value); }
    // The name of a `named` speaker; empty for the others.
    QString name() const;

    bool operator==(const LiveSpeaker &) const = default;

    // The stored form: an object with one key named after the case whose value is an empty object,
    // or, for `named`, {"_0": name}. Compact, keys as given.
    QByteArray toJson() const;
    // Reads that form; other keys are ignored. Throws `LiveSpeakerDecodingError` unless exactly one
    // known key is present and its value has the right shape.
    static LiveSpeaker fromJson(const QByteArray &json);
};

class LiveSpeakerDecodingError : public Error {
public:
    using Error::Error;
};

} // namespace sayloom
