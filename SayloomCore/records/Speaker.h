#pragma once

#include "recognition/Voiceprint.h"
#include "store/Record.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

class Meeting;
class ScenarioResult;

// One person, or one voice not identified yet, shared by every meeting it speaks in: the owner's
// record (`isLocalUser`, shown as "Я"), named people (`isNamed`) and unnamed voices carrying a
// placeholder name ("Собеседник", optionally followed by a number).
class Speaker : public Record {
public:
    enum Property {
        Id, Name, VoiceEmbedding, VoiceprintBlob, IsNamed, IsLocalUser, ColorIndex, Role, Company, Department,
        Note, RelationRaw, AutoProfile, AutoProfileGeneratedAt, AutoProfileSignature, ServiceAutoName,
        VoiceHintPersonID, VoiceHintDistance, CreatedAt, Meetings, ScenarioResults
    };
    static const EntitySchema &schemaMetadata();

    // Relation of a person to the owner, stored as its raw text (the case name) in `relationRaw`.
    enum class Relation { manager, subordinate, colleague, client, partner, contractor, vendor, friend_, acquaintance };
    // How close a colleague works to the owner (never stored).
    enum class OrgProximity { ownTeam, adjacent, unknown };

    static QString rawValue(Relation relation);
    // Exact, case-sensitive match of the nine raw values; none for anything else.
    static std::optional<Relation> relationFromRawValue(QStringView text);
    static QString label(Relation relation);
    static QList<Relation> allRelations();
    // "Моя команда", "Смежное подразделение", none for `unknown`.
    static std::optional<QString> label(OrgProximity proximity);

    static inline const QString ownerAlias = QStringLiteral("Я");
    static inline const QString placeholderLabel = QStringLiteral("Собеседник");
    static constexpr int maxVoiceprints = 6;

    // A new speaker in no context. Callers without more to say pass a fresh id and the name.
    Speaker(QUuid id, QString name, std::optional<QByteArray> voiceEmbedding = std::nullopt,
            std::optional<QByteArray> voiceprintBlob = std::nullopt, bool isNamed = false, bool isLocalUser = false,
            qint64 colorIndex = -1, Date createdAt = Date::now());
    explicit Speaker(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}

    QUuid id() const { return get<QUuid>(Id); }
    void setId(const QUuid &value) { set(Id, value); }
    QString name() const { return get<QString>(Name); }
    void setName(const QString &value) { set(Name, value); }
    std::optional<QByteArray> voiceEmbedding() const { return get<std::optional<QByteArray>>(VoiceEmbedding); }
    void setVoiceEmbedding(const std::optional<QByteArray> &value) { set(VoiceEmbedding, value); }
    std::optional<QByteArray> voiceprintBlob() const { return get<std::optional<QByteArray>>(VoiceprintBlob); }
    void setVoiceprintBlob(const std::optional<QByteArray> &value) { set(VoiceprintBlob, value); }
    bool isNamed() const { return get<bool>(IsNamed); }
    void setIsNamed(bool value) { set(IsNamed, value); }
    bool isLocalUser() const { return get<bool>(IsLocalUser); }
    void setIsLocalUser(bool value) { set(IsLocalUser, value); }
    qint64 colorIndex() const { return get<qint64>(ColorIndex); }
    void setColorIndex(qint64 value) { set(ColorIndex, value); }
    QString role() const { return get<QString>(Role); }
    void setRole(const QString &value) { set(Role, value); }
    QString company() const { return get<QString>(Company); }
    void setCompany(const QString &value) { set(Company, value); }
    QString department() const { return get<QString>(Department); }
    void setDepartment(const QString &value) { set(Department, value); }
    QString note() const { return get<QString>(Note); }
    void setNote(const QString &value) { set(Note, value); }
    QString relationRaw() const { return get<QString>(RelationRaw); }
    void setRelationRaw(const QString &value) { set(RelationRaw, value); }
    QString autoProfile() const { return get<QString>(AutoProfile); }
    void setAutoProfile(const QString &value) { set(AutoProfile, value); }
    std::optional<Date> autoProfileGeneratedAt() const { return get<std::optional<Date>>(AutoProfileGeneratedAt); }
    void setAutoProfileGeneratedAt(const std::optional<Date> &value) { set(AutoProfileGeneratedAt, value); }
    QString autoProfileSignature() const { return get<QString>(AutoProfileSignature); }
    void setAutoProfileSignature(const QString &value) { set(AutoProfileSignature, value); }
    QString serviceAutoName() const { return get<QString>(ServiceAutoName); }
    void setServiceAutoName(const QString &value) { set(ServiceAutoName, value); }
    std::optional<QUuid> voiceHintPersonID() const { return get<std::optional<QUuid>>(VoiceHintPersonID); }
    void setVoiceHintPersonID(const std::optional<QUuid> &value) { set(VoiceHintPersonID, value); }
    std::optional<float> voiceHintDistance() const { return get<std::optional<float>>(VoiceHintDistance); }
    void setVoiceHintDistance(const std::optional<float> &value) { set(VoiceHintDistance, value); }
    Date createdAt() const { return get<Date>(CreatedAt); }
    void setCreatedAt(Date value) { set(CreatedAt, value); }

    // The meetings it takes part in (the store keeps it from `Meeting::participantSpeakers`).
    QList<Meeting> meetings() const;
    void setMeetings(const QList<Meeting> &value);
    QList<ScenarioResult> scenarioResults() const;
    void setScenarioResults(const QList<ScenarioResult> &value);

    // ---- Derived values ----------------------------------------------------------------------

    // "Я" for the owner's record, else `name`.
    QString displayName() const;
    // Named, not the owner, and `name` is still exactly the name a call application gave.
    bool isServiceAutoNamed() const;
    // Not marked as named and not the owner, but `name` looks like a person's name.
    bool hasUnconfirmedName() const;
    // Any of role, company, department, note, relation is not empty.
    bool hasProfileDetails() const;
    // Trimmed role and company, empty ones dropped, joined with ", ".
    QString roleAndCompany() const;
    std::optional<Relation> relation() const;
    // Stores the raw value, or the empty text for none.
    void setRelation(std::optional<Relation> relation);
    OrgProximity orgProximity(const QString &ownerDepartment) const;
    std::optional<ScenarioResult> scenarioResult(const QUuid &scenarioID) const;
    bool hasAutoProfile() const;
    bool isAutoProfileStale(const QList<Meeting> &meetings) const;

    // ---- Voiceprints (oldest first, at most 6) ----------------------------------------------

    // The decoded blob; when it holds no print, the legacy embedding as one print without meeting.
    QList<Voiceprint> voiceprints() const;
    // Stores the list into `voiceprintBlob` and the newest vector into `voiceEmbedding`; an empty
    // list clears both.
    void setVoiceprints(const QList<Voiceprint> &prints);
    QList<QList<float>> voiceprintVectors() const;
    // The number of prints, read from the blob's header without decoding the vectors.
    int voiceprintCount() const;
    // Adds the print unless a near-identical one is present; keeps the newest 6.
    void addVoiceprint(const QList<float> &embedding, const std::optional<QUuid> &meetingID = std::nullopt);
    void addVoiceprint(const Voiceprint &print);
    // Replaces the print of that meeting (or adds one); keeps the newest 6.
    void setVoiceprint(const QList<float> &embedding, const QUuid &meetingID);
    // Removes one print; an index outside the list does nothing.
    void removeVoiceprint(qsizetype index);
    // Removes every print taken from that meeting and returns them.
    QList<Voiceprint> removeVoiceprints(const QUuid &meetingID);
    bool hasVoiceprint(const QUuid &meetingID) const;

    // ---- Name rules --------------------------------------------------------------------------

    static bool isPlaceholderName(const QString &name);
    static bool isPersonName(const QString &name);
};

// The text, trimmed, equals "Я" ignoring case.
bool isOwnerAlias(const QString &name);
// "Собеседник" at the start (ignoring case) followed by nothing or by a signed 64-bit decimal number.
bool isPlaceholderSpeakerName(const QString &name);
// Not empty after trimming, not a placeholder and not the owner alias.
bool isMeaningfulSpeakerName(const QString &name);
// Speakers not named, not the owner and not named like the owner.
int unnamedSpeakerCount(const QList<Speaker> &speakers);

} // namespace sayloom
