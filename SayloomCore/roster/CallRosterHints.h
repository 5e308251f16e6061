#pragma once

#include "journal/TalkHintJournal.h"
#include "recognition/RecognitionPolicy.h"
#include "roster/CallRoster.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QMap>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

// What the call roster says about the voices of a call: the solo moments of its participants, the
// evidence they give each diarized voice, naming hints, fragment joins, line talkers and line
// relabels; and the tolerant comparison of call-app names with person names. Pure functions of
// values, callable from any thread (`isServiceNameRefused` reads the settings store).
namespace sayloom::CallRosterHints {

// A display name heard while a voice spoke alone, with its seconds.
struct NameSeconds {
    QString name;
    double seconds = 0;
    bool operator==(const NameSeconds &) const = default;
};

// A name that holds a share of a voice's solo seconds.
struct Dominant {
    QString name;
    double share = 0;
    double seconds = 0;
    bool operator==(const Dominant &) const = default;
};

// What the roster says about one voice: the seconds it spoke while exactly one named participant
// other than the owner was marked as speaking (`solo`), and those participants' names with their
// seconds, the most first.
struct Evidence {
    // The same measure counted only while the owner was quiet too.
    struct OwnerQuiet {
        double solo = 0;
        QList<NameSeconds> names;
        // As `Evidence::dominant`.
        std::optional<Dominant> dominant(double minShare, double minSeconds) const;
        bool operator==(const OwnerQuiet &) const = default;
    };

    double solo = 0;
    QList<NameSeconds> names;
    std::optional<OwnerQuiet> ownerQuiet{};

    // The top name when it holds at least `minSeconds` and `minShare` of the solo seconds (no
    // margin over the runner-up).
    std::optional<Dominant> dominant(double minShare, double minSeconds) const;

    bool operator==(const Evidence &) const = default;
};

// A stretch of time in seconds.
struct Span {
    double start = 0;
    double end = 0;
    bool operator==(const Span &) const = default;
};

// A stretch in which exactly one participant (`key`) was marked as speaking.
struct SoloPiece {
    QString key;
    double start = 0;
    double end = 0;
    bool operator==(const SoloPiece &) const = default;
};

// A diarized voice as the roster hints take it.
struct Voice {
    QUuid speakerID;
    QString name;        // empty when it has none
    bool isNamed = false;   // the name was given by the user
    QList<Span> spans;
    bool operator==(const Voice &) const = default;
};

// How a suggestion relates to the voice's present name.
enum class Kind { nameUnnamed, mismatch, agrees };

// The suggestion that a voice belongs to a roster participant; identified by `speakerID`.
struct Hint {
    QUuid speakerID;
    QString currentName;
    QString suggestedName;
    Kind kind = Kind::nameUnnamed;
    double share = 0;
    double seconds = 0;
    bool operator==(const Hint &) const = default;
};

// One diarized span with the voice label of this processing run.
struct LabelledSpan {
    QString label;
    double start = 0;
    double end = 0;
};

// A transcript line for the talker search.
struct TalkLine {
    QUuid id;
    double start = 0;
    double end = 0;
};

// A transcript line with the voice it belongs to (none for a line without one).
struct VoiceLine {
    QUuid id;
    std::optional<QUuid> speaker;
    double start = 0;
    double end = 0;
};

// The participant the roster shows speaking during a line, and the share of the line it covers.
struct Talker {
    QString name;
    double share = 0;
    bool operator==(const Talker &) const = default;
};

// A transcript line offered to the relabel proposal.
struct RelabelLine {
    QUuid id;
    double start = 0;
    double end = 0;
    QUuid speaker;
    std::optional<QList<float>> embedding;
};

// A proposed move of one line to another voice or person.
struct Relabel {
    QUuid line;
    QUuid from;
    QUuid to;
    QString talkName;
    double share = 0;
    std::optional<float> distance;   // to the nearest print of `to`; none when not measured
    bool operator==(const Relabel &) const = default;
};

// Where a line's call-app talker leads, with an index into the caller's participant or people list.
struct LineTarget {
    struct Participant {
        qsizetype index = 0;
        bool operator==(const Participant &) const = default;
    };
    struct Person {
        qsizetype index = 0;
        bool operator==(const Person &) const = default;
    };
    struct Phantom {
        bool operator==(const Phantom &) const = default;
    };
    struct Unresolved {
        bool operator==(const Unresolved &) const = default;
    };
    std::variant<Participant, Person, Phantom, Unresolved> value;

    LineTarget() : value(Unresolved{}) {}
    template <class Case>
    LineTarget(Case target) : value(std::move(target)) {}
    bool operator==(const LineTarget &) const = default;
};

// An id with a display name: a voice of the meeting or a known person.
struct NamedEntry {
    QUuid id;
    QString name;
};

// The planned destination of a spread line.
struct TalkPlan {
    std::optional<QUuid> target;
    TalkHintJournal::TalkLineOutcome outcome = TalkHintJournal::TalkLineOutcome::unresolved;
};

using EvidenceByLabel = QMap<QString, Evidence>;
using NameByLabel = QMap<QString, QString>;
using TalkersByLine = QHash<QUuid, Talker>;
// Voiceprints of a voice or person by id (possibly none).
using VoiceprintProvider = std::function<QList<QList<float>>(const QUuid &)>;
// Refuses a fragment join: (fragment label, host's call-app name, fragment's solo share).
using FragmentVeto = std::function<bool(const QString &, const QString &, double)>;

// ---- Thresholds ------------------------------------------------------------------------------------

// A hint: the top name holds at least 5 s and 0.6 of the solo seconds, 0.25 ahead of the runner-up.
inline constexpr double hintMinSeconds = 5.0;
inline constexpr double hintMinShare = 0.6;
inline constexpr double hintMinMargin = 0.25;
// A roster confirmation (talk confirmation, strong names, processing's dominant names).
inline constexpr double confirmMinSeconds = 15.0;
inline constexpr double confirmMinShare = 0.8;
// Least share of a voice's speech the roster must cover before a name missing from it counts.
inline constexpr double absenceMinCoverage = 0.5;
// A voice named after the call service.
inline constexpr double serviceNameMinSeconds = 30.0;
inline constexpr double serviceNameMinShare = 0.95;
// Fragment joins: a claimant speaks at most 0.2 of the host's seconds and at most 90 s, and at
// least half of its speech is solo call-app speech.
inline constexpr double fragmentMaxShare = 0.2;
inline constexpr double fragmentMaxSeconds = 90.0;
inline constexpr double fragmentMinSolo = 0.5;
// Line talkers: shortest line, least share of it the top participant covers.
inline constexpr double lineMinSeconds = 1.5;
inline constexpr double lineMinShare = 0.8;
// Relabels: a voice whose resolved seconds point to one target for this share is that target.
inline constexpr double relabelDominantShare = 0.8;
inline constexpr float relabelMaxDistance = 0.6f;
inline constexpr float relabelOwnVoiceDistance = 0.25f;
// A voice nearer than this to a known person is that person for sure: absence from the roster
// does not veto the match, and the voice is not named after the call service.
inline constexpr float sureMatchDistance = 0.25f;
// The call application whose rosters are trusted to list everybody.
inline const QString trustedService = QStringLiteral("ktalk");

// ---- Tables ------------------------------------------------------------------------------------

// Lower-case short first name -> lower-case full first name ("е" for "ё").
const QHash<QString, QString> &nicknames();
// Every key and value of the nickname table and 83 further common first names: never a surname.
const QSet<QString> &commonFirstNames();
// "аеиоуыэюяaeiouy".
const QString &vowels();

// ---- Names -------------------------------------------------------------------------------------

// Lower-cased; when it holds a Latin letter a-z, transliterated to Cyrillic.
QString transliterated(const QString &name);
// Lower-cased, "ё" as "е", doubled consonants collapsed.
QString folded(const QString &name);
// The two first names (exactly as passed) are related through the nickname table.
bool isNicknamePair(const QString &a, const QString &b);
// Two names of two words each (patronymics left out) with an equal word of more than 2 characters
// (or equal folded forms when `folding`), whose other words are related by the nickname table.
bool surnameNicknameMatch(const QString &a, const QString &b, bool folding);
// The system's tolerant test whether a call-app name and a person name denote one person: the
// six-step cascade over plain, transliterated and folded forms.
bool namesMatch(const QString &a, const QString &b);
// `namesMatch`, or a shared surname word.
bool namesOverlap(const QString &a, const QString &b);
// At least two words of more than one character that are not patronymics.
bool isFullName(const QString &name);
// The folded, transliterated words of 3 or more characters that are neither patronymics nor
// common first names.
QSet<QString> surnameWords(const QString &name);
// Which entry of `names` the name denotes: the first exact (or transliterated) match, else the
// one entry that matches by short forms of first names; none when that is not unique.
std::optional<qsizetype> matchingIndex(const QString &name, const QStringList &names);

// ---- Solo speech and evidence ---------------------------------------------------------------

// The keys of the participants that are the owner: the local tile, and those whose name matches
// the owner's name.
QSet<QString> ownerKeys(const CallRoster &roster, const std::optional<QString> &ownerName);
// The stretches in which exactly one key is speaking (an end before a start at the same moment),
// consecutive stretches of one key joined.
QList<SoloPiece> soloStretches(const QList<CallRoster::Interval> &intervals);
// The solo stretches of named participants other than the owner over their active intervals;
// with `includeOwner` the owner's speech interrupts them too (owner-quiet pieces).
QList<SoloPiece> soloSpans(const CallRoster &roster, const std::optional<QString> &ownerName, bool includeOwner);
// The seconds of the spans (sorted by start) that fall in each participant's pieces, by display
// name and most first, and the total.
std::pair<QList<NameSeconds>, double> overlapNames(const QList<Span> &spans, const QList<SoloPiece> &pieces,
                                                    const CallRoster &roster);
// The evidence of every voice that overlaps a solo piece, by `speakerID`.
QHash<QUuid, Evidence> evidence(const CallRoster &roster, const QList<Voice> &voices,
                                const std::optional<QString> &ownerName);
// The union of the spans in time order; empty and reversed spans dropped, touching ones joined.
QList<Span> mergedSpans(const QList<Span> &spans);

// ---- Naming hints and filters -----------------------------------------------------------------

// The hint rule: the top name holds at least 5 s and 0.6 of `solo`, and leads the runner-up by 0.25.
std::optional<Dominant> dominantName(const QList<NameSeconds> &names, double solo);
// The naming hints of a meeting's voices: `nameUnnamed` first, then `mismatch`, then `agrees`,
// each by seconds, most first.
QList<Hint> hints(const CallRoster &roster, const QList<Voice> &voices, const std::optional<QString> &ownerName);
// The hint of one voice from its evidence; none where `hints` would skip it.
std::optional<Hint> hint(const Voice &voice, const QList<NameSeconds> &names, double solo,
                         const std::optional<QList<NameSeconds>> &ownerQuietNames, double ownerQuietSolo);
// The entries whose top name passes `Evidence::dominant` and names no other passing label.
EvidenceByLabel dominantNames(const EvidenceByLabel &evidence, double minShare, double minSeconds);
// The entries of other labels whose name matches `name`.
NameByLabel otherLabelsNamed(const NameByLabel &names, const QString &label, const QString &name);
// Label -> top name for the entries at 15 s and 0.8.
NameByLabel strongNames(const EvidenceByLabel &evidence);
// The entries of other labels outside `skip` whose name matches `name`.
NameByLabel conflictingLabels(const NameByLabel &names, const QString &label, const QSet<QString> &skip,
                              const QString &name);
// Label -> top name for the entries at 5 s and 0.8 (the claimants of fragment joins).
NameByLabel confidentNames(const EvidenceByLabel &evidence);
// For each name, the share of its merged line time that overlaps any roster interval.
QHash<QString, double> rosterOverlapShares(const CallRoster &roster, const QList<std::pair<QString, Span>> &lines);

// ---- Service names and roster checks ---------------------------------------------------------

// The distance a rejection reports to its nearest candidate; none for a match or no candidates.
std::optional<float> rejectionDistance(const RecognitionPolicy::Decision &decision);
// The call-app name to give a voice recognition did not attach to anybody, cleaned; none unless
// both evidence parts give it 30 s and 0.95, it is a full person name, and it is neither the
// owner's nor a known person's name.
std::optional<QString> serviceName(double solo, const QList<NameSeconds> &names, double ownerQuietSolo,
                                   const std::optional<QList<NameSeconds>> &ownerQuietNames,
                                   const RecognitionPolicy::Decision &decision,
                                   const std::optional<QString> &ownerName, const QStringList &knownNames);
// "serviceName.refused.<ID>.<name lower-cased>".
QString serviceNameRefusalKey(const QString &name, const QUuid &speakerID);
// Whether the user refused this name for this voice (the dismissed keys of the settings store).
bool isServiceNameRefused(const QString &name, const QUuid &speakerID);

// True only for a "ktalk" roster that names every participant in full, when the person's name is
// a full name and no participant's name matches it or shares a surname word with it.
bool absentFromRoster(const QString &name, const CallRoster &roster);
// `absentFromRoster` when the roster covers at least half of the voice's speech.
bool absentWhenCovered(const QString &name, const CallRoster &roster, double coverage);
// Whether absence from the roster vetoes a recognised person: not for a sure close match, not
// below half coverage.
bool absenceVeto(const QString &name, bool close, const CallRoster &roster, float distance, double coverage);

struct TalkConfirmation {
    int index = 0;
    float distance = 0;
    double share = 0;
    double seconds = 0;
    bool operator==(const TalkConfirmation &) const = default;
};
// The roster confirms the nearest person of a judge-declined decision: the voice's top name holds
// at least 15 s and 80 % of its solo seconds and matches the candidate's name.
std::optional<TalkConfirmation> talkConfirmation(const RecognitionPolicy::Decision &decision,
                                                 const QStringList &candidates, double solo,
                                                 const QList<NameSeconds> &names);

// ---- Evidence in meeting processing --------------------------------------------------------------

// The merged seconds of each label.
QHash<QString, double> secondsByLabel(const QList<LabelledSpan> &spans);
// The evidence of each label that overlaps a solo piece.
EvidenceByLabel evidenceByLabel(const CallRoster &roster, const QList<LabelledSpan> &spans,
                                const std::optional<QString> &ownerName);
// Fragment label -> host label: small voices that the call app calls by a larger voice's name.
QMap<QString, QString> fragmentJoins(const EvidenceByLabel &evidence, const QHash<QString, double> &seconds,
                                     const QSet<QString> &protectedLabels, const FragmentVeto &veto);

// ---- Line talkers and relabels ------------------------------------------------------------------

// The participant the roster shows alone (besides the owner) for at least `minShare` of each line
// of at least `minSeconds`.
TalkersByLine talkerByLine(const CallRoster &roster, const std::optional<QString> &ownerName,
                           const QList<TalkLine> &lines, double minSeconds, double minShare);
// The entries whose talker is `name`, exactly or by `namesMatch`.
TalkersByLine linesTalkedBy(const TalkersByLine &talkers, const QString &name);
// The lines of the hint's voice whose talker is the suggested name.
QSet<QUuid> confidentLineIDs(const Hint &hint, const CallRoster &roster, const std::optional<QString> &ownerName,
                             const QList<VoiceLine> &lines);
// Lines to move to the voice or person the roster shows speaking, in line start order. Lines of
// `excluded` voices are neither moved nor counted.
QList<Relabel> relabels(const CallRoster &roster, const std::optional<QString> &ownerName,
                        const QList<RelabelLine> &lines, const QList<NamedEntry> &voices,
                        const QList<NamedEntry> &people, const VoiceprintProvider &voiceprints,
                        const QSet<QUuid> &excluded);
// Where each talker leads when the lines of one participant are spread over others: `Phantom`
// for the spread participant's own name.
QHash<QUuid, LineTarget> lineTargets(const TalkersByLine &talkers, const std::optional<QString> &spreadName,
                                     const QStringList &participants, const QStringList &people);
// A spread line's destination from its talk plan and the voice-based target.
std::optional<QUuid> plannedTarget(const std::optional<TalkPlan> &plan, const std::optional<QUuid> &voiceTarget);

} // namespace sayloom::CallRosterHints
