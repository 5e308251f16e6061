#pragma once

#include "recognition/RecognitionPolicy.h"
#include "roster/CallRoster.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What the call roster says about the voices of a call, and the tolerant comparison of call-app
// names with person names. So far the name comparisons and the two roster checks that voice
// resolution asks: whether a recognised person is absent from a complete roster, and whether the
// roster confirms the nearest person after the recognition judge declined.
namespace sayloom::CallRosterHints {

// A display name heard while a voice spoke alone, with its seconds.
struct NameSeconds {
    QString name;
    double seconds = 0;
    bool operator==(const NameSeconds &) const = default;
};

// What the roster says about one voice: the seconds it spoke while exactly one named participant
// other than the owner was marked as speaking (`solo`), and those participants' names with their
// seconds, the most first.
struct Evidence {
    // The same measure counted only while the owner was quiet too.
    struct OwnerQuiet {
        double solo = 0;
        QList<NameSeconds> names;
        bool operator==(const OwnerQuiet &) const = default;
    };

    double solo = 0;
    QList<NameSeconds> names;
    std::optional<OwnerQuiet> ownerQuiet{};

    bool operator==(const Evidence &) const = default;
};

// ---- Thresholds ------------------------------------------------------------------------------------

inline constexpr double confirmMinSeconds = 15.0;
inline constexpr double confirmMinShare = 0.8;
// Least share of a voice's speech the roster must cover before a name missing from it counts.
inline constexpr double absenceMinCoverage = 0.5;
// The call application whose rosters are trusted to list everybody.
inline const QString trustedService = QStringLiteral("ktalk");

// ---- Tables ------------------------------------------------------------------------------------

// Lower-case short first name -> lower-case full first name ("е" for "ё").
const QHash<QString, QString> &nicknames();
// Every key and value of the nickname table and further common first names: never a surname.
const QSet<QString> &commonFirstNames();
// "аеиоуыэюяaeiouy".
const QString &vowels();

// ---- Names -------------------------------------------------------------------------------------

// Lower-cased; when it holds a Latin letter a-z, transliterated to Cyrillic.
QString transliterated(const QString &name);
// Lower-cased, "ё" as "е", doubled consonants collapsed.
QString folded(const QString &name);
// Two names of two words each (patronymics left out) with an equal word of more than 2 characters
// (or equal folded forms when `folding`), whose other words are related by the nickname table.
bool surnameNicknameMatch(const QString &a, const QString &b, bool folding);
// The system's tolerant test whether a call-app name and a person name denote one person.
bool namesMatch(const QString &a, const QString &b);
// At least two words of more than one character that are not patronymics.
bool isFullName(const QString &name);
// The folded, transliterated words of 3 or more characters that are neither patronymics nor
// common first names.
QSet<QString> surnameWords(const QString &name);

// ---- Roster checks -------------------------------------------------------------------------------

// True only for a "ktalk" roster that names every participant in full, when the person's name is
// a full name and no participant's name matches it or shares a surname word with it.
bool absentFromRoster(const QString &name, const CallRoster &roster);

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

} // namespace sayloom::CallRosterHints
