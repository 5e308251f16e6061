#pragma once

#include "recognition/Voiceprint.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace sayloom {

class ModelContext;

// Checks of the voice gallery: sets of prints that disagree with themselves (incoherences, with
// the print that stands out and what it sounds like), pairs of people so alike that recognition
// takes one for the other (proximities), and people without any usable print.
namespace VoiceprintAudit {

// One person with the prints stored for them, usable or not.
struct SpeakerPrints {
    QUuid id;
    QString name;
    QList<Voiceprint> prints;
};

enum class Severity { ok = 0, warning = 1, critical = 2 };
// None for a raw value outside 0 to 2.
std::optional<Severity> severityFromRawValue(int rawValue);

// The print of a set that lies farthest from the others.
struct Outlier {
    int index = 0;  // position among the person's stored prints, empty ones included
    std::optional<QUuid> meetingID;
    float meanDistance = 0;
    bool operator==(const Outlier &) const = default;
};

struct OutlierKind {
    // Near another person's centroid.
    struct SoundsLike {
        QUuid id;
        QString name;
        float distance = 0;
        bool operator==(const SoundsLike &) const = default;
    };
    // Far from its own set and from everybody else.
    struct Junk {
        bool operator==(const Junk &) const = default;
    };
    // The set is spread, but not enough for junk or somebody else.
    struct Variation {
        bool operator==(const Variation &) const = default;
    };
    std::variant<SoundsLike, Junk, Variation> value;

    bool operator==(const OutlierKind &) const = default;

    static OutlierKind soundsLike(QUuid id, QString name, float distance) { return {SoundsLike{id, std::move(name), distance}}; }
    static OutlierKind junk() { return {Junk{}}; }
    static OutlierKind variation() { return {Variation{}}; }
};

struct Incoherence {
    QUuid speakerID;
    QString name;
    float maxPairwise = 0;
    Severity severity = Severity::warning;
    std::optional<Outlier> outlier{};
    std::optional<OutlierKind> outlierKind{};  // present exactly when `outlier` is

    bool operator==(const Incoherence &) const = default;
    // "inc:<person>:<meeting of the outlier print>", the last part "legacy" when there is none.
    QString key() const;
};

struct Proximity {
    QUuid aID;   // the person who comes first in the input
    QString aName;
    QUuid bID;
    QString bName;
    float minDistance = 0;
    float centroidDistance = 0;  // decides the severity
    Severity severity = Severity::warning;
    std::optional<QUuid> aMeetingID{};
    std::optional<QUuid> bMeetingID{};

    bool operator==(const Proximity &) const = default;
    // "prox:<smaller id>:<larger id>".
    QString key() const;
};

struct SpeakerRef {
    QUuid id;
    QString name;
    bool operator==(const SpeakerRef &) const = default;
};

struct Report {
    QList<Incoherence> incoherences;  // critical first, then by maxPairwise descending
    QList<Proximity> proximities;     // critical first, then by centroidDistance ascending
    QList<SpeakerRef> noPrint;        // in input order

    bool operator==(const Report &) const = default;
    bool isClean() const { return incoherences.isEmpty() && proximities.isEmpty() && noPrint.isEmpty(); }
};

Report run(const QList<SpeakerPrints> &speakers, float incoherentWarning, float incoherentCritical,
           float lookalikeCritical, float lookalikeWarning);

// The gallery's levels: sets from 0.40 (warning) and 0.50 (critical), pairs up to 0.40 (critical)
// and 0.50 (warning).
Report auditGallery(const QList<SpeakerPrints> &speakers);
// The named people of the context who are not the owner, with their prints. Throws the store's
// error when they cannot be fetched.
QList<SpeakerPrints> namedSpeakerPrints(ModelContext &context);
// The gallery audit of the named people; a failed fetch reads as no people.
Report auditNamedSpeakers(ModelContext &context);

} // namespace VoiceprintAudit

} // namespace sayloom
