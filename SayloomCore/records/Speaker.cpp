#include "records/Speaker.h"

#include "people/PersonProfiler.h"
#include "records/Meeting.h"
#include "records/ScenarioResult.h"
#include "recognition/VoiceEmbedding.h"
#include "recognition/VoiceprintStore.h"
#include "store/RawTextEnum.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

constexpr RawTextCase<Speaker::Relation> relationCases[] = {
    {Speaker::Relation::manager, u"manager"},       {Speaker::Relation::subordinate, u"subordinate"},
    {Speaker::Relation::colleague, u"colleague"},   {Speaker::Relation::client, u"client"},
    {Speaker::Relation::partner, u"partner"},       {Speaker::Relation::contractor, u"contractor"},
    {Speaker::Relation::vendor, u"vendor"},         {Speaker::Relation::friend_, u"friend"},
    {Speaker::Relation::acquaintance, u"acquaintance"},
};

// An optional single sign, then one or more ASCII digits, within the signed 64-bit range.
bool isSignedDecimal(const QString &text)
{
    qsizetype digitsFrom = (text.startsWith(u'+') || text.startsWith(u'-')) ? 1 : 0;
    if (text.size() == digitsFrom)
        return false;
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    }
    bool ok = false;
    text.toLongLong(&ok, 10);
    return ok;
}

} // namespace

const EntitySchema &Speaker::schemaMetadata()
{
    static const EntitySchema schema =
        EntitySchema::Builder(u"Speaker"_s)
            .attribute(Id, u"id"_s, PropertyType::Uuid)
            .attribute(Name, u"name"_s, PropertyType::Text)
            .optional(VoiceEmbedding, u"voiceEmbedding"_s, PropertyType::Bytes)
            .optional(VoiceprintBlob, u"voiceprintBlob"_s, PropertyType::Bytes)
            .attribute(IsNamed, u"isNamed"_s, PropertyType::Bool, Value(false))
            .attribute(IsLocalUser, u"isLocalUser"_s, PropertyType::Bool, Value(false))
            .attribute(ColorIndex, u"colorIndex"_s, PropertyType::Int, Value(qint64(-1)))
            .attribute(Role, u"role"_s, PropertyType::Text, Value(u""_s))
            .attribute(Company, u"company"_s, PropertyType::Text, Value(u""_s))
            .attribute(Department, u"department"_s, PropertyType::Text, Value(u""_s))
            .attribute(Note, u"note"_s, PropertyType::Text, Value(u""_s))
            .attribute(RelationRaw, u"relationRaw"_s, PropertyType::Text, Value(u""_s))
            .attribute(AutoProfile, u"autoProfile"_s, PropertyType::Text, Value(u""_s))
            .optional(AutoProfileGeneratedAt, u"autoProfileGeneratedAt"_s, PropertyType::Date)
            .attribute(AutoProfileSignature, u"autoProfileSignature"_s, PropertyType::Text, Value(u""_s))
            .attribute(ServiceAutoName, u"serviceAutoName"_s, PropertyType::Text, Value(u""_s))
            .optional(VoiceHintPersonID, u"voiceHintPersonID"_s, PropertyType::Uuid)
            .optional(VoiceHintDistance, u"voiceHintDistance"_s, PropertyType::Float)
            .attribute(CreatedAt, u"createdAt"_s, PropertyType::Date)
            .toMany(Meetings, u"meetings"_s, &Meeting::schemaMetadata)
            .toMany(ScenarioResults, u"scenarioResults"_s, &ScenarioResult::schemaMetadata,
                    Relationship{DeleteRule::Cascade, u"speaker"_s})
            .build();
    return schema;
}

Speaker::Speaker(QUuid id, QString name, std::optional<QByteArray> voiceEmbedding, std::optional<QByteArray> voiceprintBlob,
                 bool isNamed, bool isLocalUser, qint64 colorIndex, Date createdAt)
    : Record(schemaMetadata())
{
    initialize(Id, id);
    initialize(Name, std::move(name));
    initialize(VoiceEmbedding, toValue(voiceEmbedding));
    initialize(VoiceprintBlob, toValue(voiceprintBlob));
    initialize(IsNamed, isNamed);
    initialize(IsLocalUser, isLocalUser);
    initialize(ColorIndex, colorIndex);
    initialize(CreatedAt, createdAt);
}

QString Speaker::rawValue(Relation relation)
{
    return rawTextOfCase<Relation>(relation, relationCases);
}

std::optional<Speaker::Relation> Speaker::relationFromRawValue(QStringView text)
{
    return caseFromRawText<Relation>(text, relationCases);
}

QString Speaker::label(Relation relation)
{
    switch (relation) {
    case Relation::manager: return u"Руководитель"_s;
    case Relation::subordinate: return u"Подчинённый"_s;
    case Relation::colleague: return u"Коллега"_s;
    case Relation::client: return u"Клиент"_s;
    case Relation::partner: return u"Партнёр"_s;
    case Relation::contractor: return u"Подрядчик"_s;
    case Relation::vendor: return u"Поставщик"_s;
    case Relation::friend_: return u"Друг"_s;
    case Relation::acquaintance: return u"Знакомый"_s;
    }
    return QString();
}

QList<Speaker::Relation> Speaker::allRelations()
{
    QList<Relation> all;
    for (const RawTextCase<Relation> &known : relationCases)
        all.append(known.value);
    return all;
}

std::optional<QString> Speaker::label(OrgProximity proximity)
{
    switch (proximity) {
    case OrgProximity::ownTeam: return u"Моя команда"_s;
    case OrgProximity::adjacent: return u"Смежное подразделение"_s;
    case OrgProximity::unknown: return std::nullopt;
    }
    return std::nullopt;
}

QList<Meeting> Speaker::meetings() const { return getToMany<Meeting>(Meetings); }
void Speaker::setMeetings(const QList<Meeting> &value) { setToMany(Meetings, value); }
QList<ScenarioResult> Speaker::scenarioResults() const { return getToMany<ScenarioResult>(ScenarioResults); }
void Speaker::setScenarioResults(const QList<ScenarioResult> &value) { setToMany(ScenarioResults, value); }

QString Speaker::displayName() const
{
    return isLocalUser() ? ownerAlias : name();
}

bool Speaker::isServiceAutoNamed() const
{
    if (!isNamed() || isLocalUser())
        return false;
    QString autoName = serviceAutoName();
    return !autoName.isEmpty() && name() == autoName;
}

bool Speaker::hasUnconfirmedName() const
{
    return !isNamed() && !isLocalUser() && isMeaningfulSpeakerName(name());
}

bool Speaker::hasProfileDetails() const
{
    return !role().isEmpty() || !company().isEmpty() || !department().isEmpty() || !note().isEmpty()
        || !relationRaw().isEmpty();
}

QString Speaker::roleAndCompany() const
{
    QStringList parts;
    for (const QString &part : {role().trimmed(), company().trimmed()}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(u", "_s);
}

std::optional<Speaker::Relation> Speaker::relation() const
{
    return relationFromRawValue(relationRaw());
}

void Speaker::setRelation(std::optional<Relation> relation)
{
    setRelationRaw(relation ? rawValue(*relation) : QString(u""_s));
}

Speaker::OrgProximity Speaker::orgProximity(const QString &ownerDepartment) const
{
    if (relation() != Relation::colleague)
        return OrgProximity::unknown;
    QString own = ownerDepartment.trimmed().toLower();
    QString theirs = department().trimmed().toLower();
    if (own.isEmpty() || theirs.isEmpty())
        return OrgProximity::unknown;
    return own == theirs ? OrgProximity::ownTeam : OrgProximity::adjacent;
}

std::optional<ScenarioResult> Speaker::scenarioResult(const QUuid &scenarioID) const
{
    for (const ScenarioResult &result : scenarioResults()) {
        if (result.scenarioID() == scenarioID)
            return result;
    }
    return std::nullopt;
}

bool Speaker::hasAutoProfile() const
{
    return !autoProfile().trimmed().isEmpty();
}

bool Speaker::isAutoProfileStale(const QList<Meeting> &meetings) const
{
    if (!hasAutoProfile())
        return false;
    return autoProfileSignature() != PersonProfiler::meetingsSignature(meetings);
}

// ---- Voiceprints ---------------------------------------------------------------------------

QList<Voiceprint> Speaker::voiceprints() const
{
    QList<Voiceprint> prints = VoiceprintStore::decode(voiceprintBlob());
    if (!prints.isEmpty())
        return prints;
    std::optional<QByteArray> legacy = voiceEmbedding();
    if (!legacy)
        return {};
    QList<float> vector = VoiceEmbedding::vector(*legacy);
    if (vector.isEmpty())
        return {};
    return {Voiceprint{vector, std::nullopt}};
}

void Speaker::setVoiceprints(const QList<Voiceprint> &prints)
{
    if (prints.isEmpty()) {
        setVoiceprintBlob(std::nullopt);
        setVoiceEmbedding(std::nullopt);
        return;
    }
    setVoiceprintBlob(VoiceprintStore::encode(prints));
    setVoiceEmbedding(VoiceEmbedding::data(prints.last().embedding));
}

QList<QList<float>> Speaker::voiceprintVectors() const
{
    QList<QList<float>> vectors;
    for (Voiceprint &print : voiceprints())
        vectors.append(std::move(print.embedding));
    return vectors;
}

int Speaker::voiceprintCount() const
{
    int count = VoiceprintStore::count(voiceprintBlob());
    if (count > 0)
        return count;
    std::optional<QByteArray> legacy = voiceEmbedding();
    return legacy && legacy->size() >= 4 ? 1 : 0;
}

void Speaker::addVoiceprint(const QList<float> &embedding, const std::optional<QUuid> &meetingID)
{
    addVoiceprint(Voiceprint{embedding, meetingID});
}

void Speaker::addVoiceprint(const Voiceprint &print)
{
    QList<Voiceprint> merged = VoiceprintStore::merging(print, voiceprints(), maxVoiceprints);
    if (!merged.isEmpty())
        setVoiceprints(merged);
}

void Speaker::setVoiceprint(const QList<float> &embedding, const QUuid &meetingID)
{
    QList<Voiceprint> added = VoiceprintStore::adding(Voiceprint{embedding, meetingID}, voiceprints(), maxVoiceprints);
    if (!added.isEmpty())
        setVoiceprints(added);
}

void Speaker::removeVoiceprint(qsizetype index)
{
    QList<Voiceprint> prints = voiceprints();
    if (index < 0 || index >= prints.size())
        return;
    prints.removeAt(index);
    setVoiceprints(prints);
}

QList<Voiceprint> Speaker::removeVoiceprints(const QUuid &meetingID)
{
    QList<Voiceprint> kept;
    QList<Voiceprint> removed;
    for (const Voiceprint &print : voiceprints()) {
        if (print.meetingID == meetingID)
            removed.append(print);
        else
            kept.append(print);
    }
    if (removed.isEmpty())
        return {};
    setVoiceprints(kept);
    return removed;
}

bool Speaker::hasVoiceprint(const QUuid &meetingID) const
{
    const QList<Voiceprint> prints = voiceprints();
    return std::any_of(prints.begin(), prints.end(), [&](const Voiceprint &print) { return print.meetingID == meetingID; });
}

// ---- Name rules ----------------------------------------------------------------------------

bool Speaker::isPlaceholderName(const QString &name)
{
    return isPlaceholderSpeakerName(name);
}

bool Speaker::isPersonName(const QString &name)
{
    return isMeaningfulSpeakerName(name);
}

bool isOwnerAlias(const QString &name)
{
    return QString::compare(name.trimmed(), Speaker::ownerAlias, Qt::CaseInsensitive) == 0;
}

bool isPlaceholderSpeakerName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (!trimmed.startsWith(Speaker::placeholderLabel, Qt::CaseInsensitive))
        return false;
    const QString rest = trimmed.mid(Speaker::placeholderLabel.size()).trimmed();
    return rest.isEmpty() || isSignedDecimal(rest);
}

bool isMeaningfulSpeakerName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (isPlaceholderSpeakerName(trimmed))
        return false;
    return !isOwnerAlias(trimmed);
}

int unnamedSpeakerCount(const QList<Speaker> &speakers)
{
    int count = 0;
    for (const Speaker &speaker : speakers) {
        if (!speaker.isNamed() && !speaker.isLocalUser() && !isOwnerAlias(speaker.name()))
            ++count;
    }
    return count;
}

} // namespace sayloom
