#pragma once

#include "foundation/Date.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace sayloom {

// What the computer's archive shows on the phone. Each record has a lenient reader of its wire
// form (`fromJSON`: a missing key, JSON null or a value of another type gives the field's default,
// a list element of the wrong type is dropped) and a strict storage form keyed by its field names
// (`toJson`, `fromStoredJson`), which never crosses the wire.

// One person or automatic speaker.
struct Person {
    QString id;
    QString name;
    QString displayName;
    bool isLocalUser = false;
    bool isNamed = false;
    qint64 colorIndex = 0;
    QString role;
    QString company;
    qint64 meetingCount = 0;
    std::optional<double> lastMeetingAt;
    bool recognizable = false;

    // "Я" for the owner; the initials of a named person; the digits of an automatic label, or "?".
    QString initials() const;

    static Person fromJSON(const QJsonObject &object);
    QJsonObject toJson() const;
    static std::optional<Person> fromStoredJson(const QJsonObject &object);
    bool operator==(const Person &) const = default;
};

// One meeting in a list.
struct MeetingBrief {
    QString id;
    QString title;
    double startedAt = 0;
    double duration = 0;
    QString state = QStringLiteral("done");
    bool busy = false;
    QList<Person> participants;
    qint64 participantCount = 0;
    bool ownerUnresolved = false;
    std::optional<QString> source;
    std::optional<QString> gist;
    qint64 unnamedCount = 0;

    Date startedDate() const { return Date(startedAt); }

    static MeetingBrief fromJSON(const QJsonObject &object);
    QJsonObject toJson() const;
    static std::optional<MeetingBrief> fromStoredJson(const QJsonObject &object);
    bool operator==(const MeetingBrief &) const = default;
};

// One line of a transcript.
struct Turn {
    QString id;
    std::optional<QString> speakerID;
    double start = 0;
    double end = 0;
    QString text;

    static Turn fromJSON(const QJsonObject &object);
    QJsonObject toJson() const;
    static std::optional<Turn> fromStoredJson(const QJsonObject &object);
    bool operator==(const Turn &) const = default;
};

// One meeting with its transcript. On the wire the brief's keys stand at the top level and the
// lines come under "utterances"; stored, they are "brief" and "turns".
struct MeetingDetail {
    MeetingBrief brief;
    QString summary;
    QList<Turn> turns;
    QString revision;

    const QList<Person> &participants() const { return brief.participants; }
    // The first participant whose id equals the given one; none for an absent id.
    std::optional<Person> participant(const std::optional<QString> &speakerID) const;

    static MeetingDetail fromJSON(const QJsonObject &object);
    QJsonObject toJson() const;
    static std::optional<MeetingDetail> fromStoredJson(const QJsonObject &object);
    bool operator==(const MeetingDetail &) const = default;
};

// One hit of an archive search.
struct SearchHit {
    QString meetingID;
    QString title;
    double startedAt = 0;
    QString snippet;
    QString kind = QStringLiteral("transcript");
    std::optional<QString> speaker;
    std::optional<double> start;
    bool phonetic = false;

    static SearchHit fromJSON(const QJsonObject &object);
    QJsonObject toJson() const;
    static std::optional<SearchHit> fromStoredJson(const QJsonObject &object);
    bool operator==(const SearchHit &) const = default;
};

// The person card: the person's keys at the top level, then the department and meetings.
struct PersonDetail {
    Person person;
    QString department;
    QList<MeetingBrief> meetings;

    static PersonDetail fromJSON(const QJsonObject &object);
    QJsonObject toJson() const;
    static std::optional<PersonDetail> fromStoredJson(const QJsonObject &object);
    bool operator==(const PersonDetail &) const = default;
};

// Who spoke how much in one meeting; the four lists are parallel.
struct SpeechLayout {
    QList<QString> speakers;
    QList<double> shares;
    QList<bool> named;
    QList<qint64> colors;

    static SpeechLayout build(const QList<Turn> &turns, const QList<Person> &participants);

    static SpeechLayout fromJSON(const QJsonObject &object);
    QJsonObject toJson() const;
    static std::optional<SpeechLayout> fromStoredJson(const QJsonObject &object);
    bool operator==(const SpeechLayout &) const = default;
};

// The recording in progress on the computer.
struct LiveRecording {
    double startedAt = 0;
    QString app;

    static LiveRecording fromJSON(const QJsonObject &object);
    QJsonObject toJson() const;
    static std::optional<LiveRecording> fromStoredJson(const QJsonObject &object);
    bool operator==(const LiveRecording &) const = default;
};

// One page of the meeting list (wire form only).
struct MeetingPage {
    QList<MeetingBrief> meetings;
    bool hasMore = false;
    std::optional<LiveRecording> liveRecording;

    static MeetingPage fromJSON(const QJsonObject &object);
};

} // namespace sayloom
