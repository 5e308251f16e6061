#pragma once

#include <QList>
#include <QtGlobal>

#include <variant>

// Tuning values of speaker recognition upkeep. Every member has its built-in default, so a
// default-constructed value is the full default set and a designated initialiser changes only the
// members it names.

namespace sayloom {

// Whether a voiceprint may be learned from a meeting.
struct EnrollGate {
    // Whether a recognised voice's print may be added to the person, or why not.
    enum class Verdict { learn, absentFromRoster, unconfirmedPerson, notStrict, thin, weak };

    float maxDistance = 0.25f;
    double minSpeech = 20.0; // seconds of speech

    bool operator==(const EnrollGate &) const = default;
};

namespace ClusterResplit {

// How a voice cluster that holds more than one speaker is split again.
struct Policy {
    bool oneSided = false;
    bool mirrored = false;
    double oneSidedMinApart = 0.45;
    qint64 maxDepth = 1;

    bool operator==(const Policy &) const = default;

    static Policy standard() { return Policy{}; }
    static Policy wide() { return Policy{.oneSided = true, .mirrored = true, .oneSidedMinApart = 0.45, .maxDepth = 2}; }
};

} // namespace ClusterResplit

namespace SpeakerClustering {

// Absorption of tiny voice clusters into the cluster that holds nearly all of their time.
struct MicroAbsorb {
    double maxSpeech = 15.0; // seconds
    double minHostShare = 0.9;

    bool operator==(const MicroAbsorb &) const = default;

    static MicroAbsorb standard() { return MicroAbsorb{}; }
};

} // namespace SpeakerClustering

namespace RetroAttach {

// One acceptance gate of retroactive voice attachment.
struct Gate {
    struct Strict {
        float maxDistance = 0;
        bool operator==(const Strict &) const = default;
    };
    struct Custom {
        float maxDistance = 0;
        float margin = 0;
        bool veto = false;
        bool operator==(const Custom &) const = default;
    };
    struct Shown {
        bool operator==(const Shown &) const = default;
    };
    struct Product {
        bool operator==(const Product &) const = default;
    };
    std::variant<Shown, Strict, Custom, Product> value;

    bool operator==(const Gate &) const = default;

    static Gate shown() { return Gate{Shown{}}; }
    static Gate strict(float maxDistance) { return Gate{Strict{maxDistance}}; }
    static Gate custom(float maxDistance, float margin, bool veto) { return Gate{Custom{maxDistance, margin, veto}}; }
    static Gate product() { return Gate{Product{}}; }
};

// The ten gates tried by default, in order (`product` is not among them).
inline QList<Gate> defaultGates()
{
    return {
        Gate::shown(),
        Gate::strict(0.2f),
        Gate::strict(0.25f),
        Gate::strict(0.3f),
        Gate::custom(0.25f, 0.08f, false),
        Gate::custom(0.25f, 0.03f, true),
        Gate::custom(0.25f, 0.0f, false),
        Gate::custom(0.3f, 0.08f, false),
        Gate::custom(0.3f, 0.03f, false),
        Gate::custom(0.3f, 0.0f, false),
    };
}

} // namespace RetroAttach

} // namespace sayloom
