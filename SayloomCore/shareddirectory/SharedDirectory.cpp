#include "SharedDirectory.h"

#include "foundation/UnicodeText.h"
#include "foundation/UuidText.h"
#include "recognition/VoiceEmbedding.h"
#include "recognition/VoiceprintExchange.h"
#include "records/Speaker.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom::SharedDirectory {
namespace {

// Qt's writer leaves "/" as it is; "/" can only occur inside strings, so escaping it afterwards is exact.
QByteArray withEscapedSlashes(QByteArray json)
{
    return json.replace("/", "\\/");
}

QString atText(Date at)
{
    const qint64 seconds = qint64(std::floor(at.secondsSince1970()));
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(u"yyyy-MM-ddTHH:mm:ss'Z'"_s);
}

std::optional<Date> parseAt(const QString &text)
{
    static const QRegularExpression form(
        u"^\\d{4}-\\d{2}-\\d{2}[Tt]\\d{2}:\\d{2}:\\d{2}([Zz]|[+-]\\d{2}:\\d{2})$"_s);
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(text.toUpper(), Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    return Date::fromDateTime(parsed);
}

bool trimmedEmpty(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

// Absent for a missing key or null; nullopt-wrapped failure for a value of the wrong type.
struct Field {
    bool ok = true;
    std::optional<QString> text{};
};

Field textField(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        return {false, std::nullopt};
    return {true, value.toString()};
}

struct UuidField {
    bool ok = true;
    std::optional<QUuid> id{};
};

UuidField uuidField(const QJsonObject &object, const QString &key)
{
    const Field field = textField(object, key);
    if (!field.ok)
        return {false, std::nullopt};
    if (!field.text)
        return {};
    const std::optional<QUuid> id = uuidFromText(*field.text);
    if (!id)
        return {false, std::nullopt};
    return {true, id};
}

std::optional<Fact> decodeFact(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const Field kindText = textField(object, u"t"_s);
    const Field atField = textField(object, u"at"_s);
    if (!kindText.ok || !kindText.text || !atField.ok || !atField.text)
        return std::nullopt;
    const std::optional<FactKind> kind = factKind(*kindText.text);
    const std::optional<Date> at = parseAt(*atField.text);
    if (!kind || !at)
        return std::nullopt;
    Fact fact{.t = *kind, .at = *at};
    const UuidField record = uuidField(object, u"record"_s);
    const UuidField a = uuidField(object, u"a"_s);
    const UuidField b = uuidField(object, u"b"_s);
    if (!record.ok || !a.ok || !b.ok)
        return std::nullopt;
    fact.record = record.id;
    fact.a = a.id;
    fact.b = b.id;
    const std::pair<const char16_t *, std::optional<QString> Fact::*> texts[] = {
        {u"emb", &Fact::emb},     {u"hash", &Fact::hash},       {u"label", &Fact::label},
        {u"role", &Fact::role},   {u"company", &Fact::company}, {u"department", &Fact::department},
    };
    for (const auto &[key, member] : texts) {
        const Field field = textField(object, QString::fromUtf16(key));
        if (!field.ok)
            return std::nullopt;
        fact.*member = field.text;
    }
    return fact;
}

QJsonObject factObject(const Fact &fact)
{
    QJsonObject object;
    object.insert(u"t"_s, rawValue(fact.t));
    object.insert(u"at"_s, atText(fact.at));
    const std::pair<const char16_t *, std::optional<QUuid> Fact::*> ids[] = {
        {u"record", &Fact::record}, {u"a", &Fact::a}, {u"b", &Fact::b}};
    for (const auto &[key, member] : ids) {
        if (fact.*member)
            object.insert(QString::fromUtf16(key), recordText(*(fact.*member)));
    }
    const std::pair<const char16_t *, std::optional<QString> Fact::*> texts[] = {
        {u"emb", &Fact::emb},     {u"hash", &Fact::hash},       {u"label", &Fact::label},
        {u"role", &Fact::role},   {u"company", &Fact::company}, {u"department", &Fact::department},
    };
    for (const auto &[key, member] : texts) {
        if (fact.*member)
            object.insert(QString::fromUtf16(key), *(fact.*member));
    }
    return object;
}

} // namespace

QString rawValue(FactKind kind)
{
    switch (kind) {
    case FactKind::voiceprint: return u"print"_s;
    case FactKind::alias: return u"alias"_s;
    case FactKind::profile: return u"profile"_s;
    case FactKind::same: return u"same"_s;
    case FactKind::distinct: return u"distinct"_s;
    case FactKind::revoke: return u"revoke"_s;
    }
    return {};
}

std::optional<FactKind> factKind(const QString &raw)
{
    for (FactKind kind : {FactKind::voiceprint, FactKind::alias, FactKind::profile, FactKind::same,
                          FactKind::distinct, FactKind::revoke}) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

bool Fact::isWellFormed() const
{
    switch (t) {
    case FactKind::voiceprint: return record && emb && hash;
    case FactKind::alias: return record && !trimmedEmpty(label);
    case FactKind::profile: return record && (role || company || department);
    case FactKind::same:
    case FactKind::distinct: return a && b && *a != *b;
    case FactKind::revoke: return record.has_value();
    }
    return false;
}

QSet<QString> ResolvedRecord::contributorIDs() const
{
    QSet<QString> ids;
    for (const ResolvedPrint &print : prints)
        ids.insert(print.contributorID);
    return ids;
}

DirectoryError DirectoryError::unsupportedVersion(qint64 version)
{
    return {Kind::unsupportedVersion, u"Каталог создан более новой версией приложения (формат "_s
                                          + QString::number(version) + u"). Обновите Sayloom."_s};
}

DirectoryError DirectoryError::notADirectory()
{
    return {Kind::notADirectory, u"Это не каталог голосовых отпечатков Sayloom."_s};
}

DirectoryManifest decodeManifest(const QByteArray &bytes)
{
    const SimpleError unreadable(u"Файл directory.json не читается как манифест каталога."_s);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw unreadable;
    const QJsonObject object = document.object();
    const QJsonValue format = object.value(u"format"_s);
    const QJsonValue version = object.value(u"version"_s);
    const QJsonValue keyVersion = object.value(u"keyVersion"_s);
    const QJsonValue salt = object.value(u"salt"_s);
    const auto isInteger = [](const QJsonValue &value) {
        return value.isDouble() && std::trunc(value.toDouble()) == value.toDouble();
    };
    if (!format.isString() || !isInteger(version) || !isInteger(keyVersion) || !salt.isString())
        throw unreadable;
    if (format.toString() != manifestFormat)
        throw DirectoryError::notADirectory();
    if (version.toInteger() >= 2)
        throw DirectoryError::unsupportedVersion(version.toInteger());
    return {format.toString(), version.toInteger(), keyVersion.toInteger(), salt.toString()};
}

QByteArray encodeManifest(const DirectoryManifest &manifest)
{
    QJsonObject object;
    object.insert(u"format"_s, manifest.format);
    object.insert(u"keyVersion"_s, manifest.keyVersion);
    object.insert(u"salt"_s, manifest.salt);
    object.insert(u"version"_s, manifest.version);
    return withEscapedSlashes(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QByteArray encodeFacts(const QList<Fact> &facts)
{
    QByteArray text;
    for (const Fact &fact : facts) {
        text += withEscapedSlashes(QJsonDocument(factObject(fact)).toJson(QJsonDocument::Compact));
        text += '\n';
    }
    return text;
}

QList<Fact> decodeFacts(const QByteArray &plaintext)
{
    QList<Fact> facts;
    for (const QByteArray &line : plaintext.split('\n')) {
        if (line.isEmpty())
            continue;
        const std::optional<Fact> fact = decodeFact(line);
        if (fact && fact->isWellFormed())
            facts.append(*fact);
    }
    return facts;
}

QString printHash(const QList<float> &embedding)
{
    const QByteArray bytes = VoiceEmbedding::data(embedding);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

QString recordText(const QUuid &id)
{
    return uuidText(id);
}

// ---- Resolution -------------------------------------------------------------------------------

Pair Pair::of(const QUuid &a, const QUuid &b)
{
    return recordText(b) < recordText(a) ? Pair{b, a} : Pair{a, b};
}

size_t qHash(const Pair &pair, size_t seed)
{
    return qHashMulti(seed, pair.low, pair.high);
}

namespace {

bool pairLess(const Pair &x, const Pair &y)
{
    const QString xl = recordText(x.low), yl = recordText(y.low);
    if (xl != yl)
        return xl < yl;
    return recordText(x.high) < recordText(y.high);
}

bool idLess(const QUuid &x, const QUuid &y)
{
    return recordText(x) < recordText(y);
}

QString recordKey(const QString &contributor, const QUuid &record)
{
    return contributor + u'|' + recordText(record);
}

std::optional<QList<float>> centroidOf(const QList<ResolvedPrint> &prints)
{
    if (prints.isEmpty())
        return std::nullopt;
    QList<QList<float>> vectors;
    for (const ResolvedPrint &print : prints)
        vectors.append(print.embedding);
    return VoiceEmbedding::mean(vectors, prints.first().embedding.size());
}

QUuid find(QHash<QUuid, QUuid> &parent, const QUuid &x)
{
    QUuid root = x;
    while (parent.contains(root) && parent.value(root) != root)
        root = parent.value(root);
    QUuid walk = x;
    while (walk != root) {
        const QUuid next = parent.value(walk, root);
        if (next != root)
            parent[walk] = root;
        walk = next;
    }
    return root;
}

} // namespace

Revocations collectRevocations(const QList<ContributorLog> &logs)
{
    Revocations revocations;
    for (const ContributorLog &log : logs) {
        for (const Fact &fact : log.facts) {
            if (fact.t != FactKind::revoke || !fact.record)
                continue;
            if (!fact.hash || *fact.hash == u"*")
                revocations.records.insert(recordKey(log.contributorID, *fact.record));
            else
                revocations.prints.insert(recordKey(log.contributorID, *fact.record) + u'|' + *fact.hash);
        }
    }
    return revocations;
}

Groups groupRecords(const QSet<QUuid> &known, const PrintsByRecord &prints, const QHash<Pair, QSet<QString>> &sameVotes,
                    const QSet<Pair> &distinct)
{
    QHash<QUuid, QUuid> parent;
    QHash<QUuid, QList<QUuid>> members;
    for (const QUuid &id : known) {
        parent.insert(id, id);
        members.insert(id, {id});
    }
    QList<Pair> pairs = sameVotes.keys();
    std::sort(pairs.begin(), pairs.end(), pairLess);
    for (const Pair &pair : pairs) {
        if (distinct.contains(pair) || !known.contains(pair.low) || !known.contains(pair.high))
            continue;
        if (sameVotes.value(pair).size() < 2) {
            const std::optional<QList<float>> low = centroidOf(prints.value(pair.low));
            const std::optional<QList<float>> high = centroidOf(prints.value(pair.high));
            if (!low || !high)
                continue;
            const float distance = VoiceEmbedding::distance(*low, *high);
            if (!(distance < 0.25f))
                continue;
        }
        const QUuid rootLow = find(parent, pair.low);
        const QUuid rootHigh = find(parent, pair.high);
        if (rootLow == rootHigh)
            continue;
        bool vetoed = false;
        for (const QUuid &x : members.value(rootLow)) {
            for (const QUuid &y : members.value(rootHigh)) {
                if (distinct.contains(Pair::of(x, y))) {
                    vetoed = true;
                    break;
                }
            }
            if (vetoed)
                break;
        }
        if (vetoed)
            continue;
        parent[rootHigh] = rootLow;
        members[rootLow] += members.take(rootHigh);
    }
    Groups groups;
    for (auto it = members.cbegin(); it != members.cend(); ++it) {
        QList<QUuid> sorted = it.value();
        std::sort(sorted.begin(), sorted.end(), idLess);
        groups.insert(sorted.first(), sorted);
    }
    return groups;
}

std::optional<QString> majorityValue(const QString &field, const QHash<QString, QHash<QString, QSet<QString>>> &votes)
{
    const QHash<QString, QSet<QString>> values = votes.value(field);
    std::optional<QString> best;
    qsizetype bestCount = 0;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const qsizetype count = it.value().size();
        if (!best || count > bestCount || (count == bestCount && plainStringLess(it.key(), *best))) {
            best = it.key();
            bestCount = count;
        }
    }
    return best;
}

QList<ResolvedRecord> buildRecords(const Groups &groups, const PrintsByRecord &prints, const Votes &aliasVotes,
                                   const ProfileVotes &profileVotes)
{
    static const QString fields[] = {u"role"_s, u"company"_s, u"department"_s};
    QList<ResolvedRecord> records;
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        const QList<QUuid> &memberIDs = group.value();
        QList<ResolvedPrint> retained;
        QSet<QString> hashes;
        for (const QUuid &member : memberIDs) {
            for (const ResolvedPrint &print : prints.value(member)) {
                if (!hashes.contains(print.hash)) {
                    hashes.insert(print.hash);
                    retained.append(print);
                }
            }
        }
        if (retained.isEmpty())
            continue;
        std::stable_sort(retained.begin(), retained.end(), [](const ResolvedPrint &x, const ResolvedPrint &y) {
            if (x.addedAt.secondsSince1970() != y.addedAt.secondsSince1970())
                return x.addedAt.secondsSince1970() < y.addedAt.secondsSince1970();
            return plainStringLess(x.hash, y.hash);
        });
        QHash<QString, int> printCounts;
        for (const ResolvedPrint &print : retained)
            ++printCounts[print.contributorID];

        QHash<QString, QSet<QString>> labels;
        QHash<QString, QHash<QString, QSet<QString>>> profile;
        for (const QUuid &member : memberIDs) {
            const QHash<QString, QSet<QString>> votes = aliasVotes.value(member);
            for (auto it = votes.cbegin(); it != votes.cend(); ++it)
                labels[it.key()] += it.value();
            const auto memberProfile = profileVotes.value(member);
            for (auto field = memberProfile.cbegin(); field != memberProfile.cend(); ++field) {
                for (auto value = field.value().cbegin(); value != field.value().cend(); ++value)
                    profile[field.key()][value.key()] += value.value();
            }
        }
        ResolvedRecord record{.id = memberIDs.first(), .memberIDs = memberIDs, .prints = retained, .aliases = {}};
        for (auto it = labels.cbegin(); it != labels.cend(); ++it) {
            int weight = 0;
            for (const QString &contributor : it.value())
                weight += printCounts.value(contributor);
            record.aliases.append({it.key(), it.value(), weight});
        }
        std::sort(record.aliases.begin(), record.aliases.end(), [](const ResolvedAlias &x, const ResolvedAlias &y) {
            if (x.contributors.size() != y.contributors.size())
                return x.contributors.size() > y.contributors.size();
            if (x.printWeight != y.printWeight)
                return x.printWeight > y.printWeight;
            return plainStringLess(x.label, y.label);
        });
        record.role = majorityValue(fields[0], profile);
        record.company = majorityValue(fields[1], profile);
        record.department = majorityValue(fields[2], profile);
        records.append(record);
    }
    std::sort(records.begin(), records.end(),
              [](const ResolvedRecord &x, const ResolvedRecord &y) { return idLess(x.id, y.id); });
    return records;
}

QList<ResolvedRecord> resolve(const QList<ContributorLog> &logs)
{
    const Revocations revocations = collectRevocations(logs);
    QSet<QUuid> known;
    PrintsByRecord prints;
    QHash<QUuid, QSet<QString>> hashesByRecord;
    Votes aliasVotes;
    ProfileVotes profileVotes;
    QHash<Pair, QSet<QString>> sameVotes;
    QSet<Pair> distinct;
    const auto revoked = [&](const QString &contributor, const QUuid &record) {
        return revocations.records.contains(recordKey(contributor, record));
    };
    for (const ContributorLog &log : logs) {
        const QString &c = log.contributorID;
        for (const Fact &fact : log.facts) {
            switch (fact.t) {
            case FactKind::voiceprint: {
                if (!fact.record || !fact.emb || !fact.hash || revoked(c, *fact.record)
                    || revocations.prints.contains(recordKey(c, *fact.record) + u'|' + *fact.hash))
                    break;
                const std::optional<QList<float>> vector = VoiceprintExchange::floats(*fact.emb);
                if (!vector || printHash(*vector) != *fact.hash)
                    break;
                known.insert(*fact.record);
                if (!hashesByRecord[*fact.record].contains(*fact.hash)) {
                    hashesByRecord[*fact.record].insert(*fact.hash);
                    prints[*fact.record].append({*vector, *fact.hash, c, fact.at});
                }
                break;
            }
            case FactKind::alias: {
                if (!fact.record || !fact.label)
                    break;
                const QString label = fact.label->trimmed();
                if (label.isEmpty() || revoked(c, *fact.record) || !Speaker::isPersonName(label))
                    break;
                known.insert(*fact.record);
                aliasVotes[*fact.record][label].insert(c);
                break;
            }
            case FactKind::profile: {
                if (!fact.record || revoked(c, *fact.record))
                    break;
                known.insert(*fact.record);
                const std::pair<QString, std::optional<QString>> values[] = {
                    {u"role"_s, fact.role}, {u"company"_s, fact.company}, {u"department"_s, fact.department}};
                for (const auto &[field, value] : values) {
                    if (value && !value->trimmed().isEmpty())
                        profileVotes[*fact.record][field][value->trimmed()].insert(c);
                }
                break;
            }
            case FactKind::same:
            case FactKind::distinct: {
                if (!fact.a || !fact.b || revoked(c, *fact.a) || revoked(c, *fact.b))
                    break;
                const Pair pair = Pair::of(*fact.a, *fact.b);
                if (fact.t == FactKind::distinct)
                    distinct.insert(pair);
                else
                    sameVotes[pair].insert(c);
                break;
            }
            case FactKind::revoke: break;
            }
        }
    }
    return buildRecords(groupRecords(known, prints, sameVotes, distinct), prints, aliasVotes, profileVotes);
}

} // namespace sayloom::SharedDirectory
