#include "SharedDirectoryStore.h"

#include "foundation/UnicodeText.h"
#include "recognition/SpeakerMatcher.h"
#include "recognition/VoiceEmbedding.h"
#include "records/Speaker.h"
#include "store/ModelContext.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace sayloom::SharedDirectoryStore {

using SharedDirectory::Fact;
using SharedDirectory::FactKind;
using SharedDirectory::recordText;

QList<PublishableSpeaker> publishableSpeakers(ModelContext &context, const QStringList &optOut)
{
    QList<Speaker> speakers;
    try {
        speakers = context.fetch(FetchDescriptor<Speaker>{});
    } catch (const std::exception &) {
        return {};
    }
    QList<PublishableSpeaker> people;
    for (const Speaker &speaker : speakers) {
        if (!speaker.isNamed() || speaker.isLocalUser() || optOut.contains(recordText(speaker.id())))
            continue;
        QList<QList<float>> prints;
        for (const QList<float> &embedding : speaker.voiceprintVectors()) {
            if (!embedding.isEmpty())
                prints.append(embedding);
        }
        if (prints.isEmpty())
            continue;
        people.append({speaker.id(), speaker.name(), prints, speaker.role(), speaker.company(), speaker.department()});
    }
    return people;
}

namespace {

QString pairKey(const QUuid &a, const QUuid &b)
{
    QString x = recordText(a), y = recordText(b);
    if (y < x)
        std::swap(x, y);
    return x + u'|' + y;
}

std::optional<QString> trimmedPresent(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

QList<Fact> newFacts(const QList<PublishableSpeaker> &speakers, const QList<SharedDirectory::ResolvedRecord> &records,
                     const QList<Fact> &existing, Date now)
{
    QHash<QString, QUuid> ownPrints;
    QSet<QString> aliasKeys, profileKeys, pairKeys;
    for (const Fact &fact : existing) {
        switch (fact.t) {
        case FactKind::voiceprint:
            if (fact.record && fact.hash)
                ownPrints.insert(*fact.hash, *fact.record);
            break;
        case FactKind::alias:
            if (fact.record && fact.label)
                aliasKeys.insert(recordText(*fact.record) + u'|' + *fact.label);
            break;
        case FactKind::profile:
            if (fact.record) {
                const std::pair<QString, std::optional<QString>> values[] = {
                    {u"role"_s, fact.role}, {u"company"_s, fact.company}, {u"department"_s, fact.department}};
                for (const auto &[field, value] : values) {
                    if (value && !value->isEmpty())
                        profileKeys.insert(recordText(*fact.record) + u'|' + field + u'|' + *value);
                }
            }
            break;
        case FactKind::same:
        case FactKind::distinct:
            if (fact.a && fact.b)
                pairKeys.insert(pairKey(*fact.a, *fact.b));
            break;
        case FactKind::revoke: break;
        }
    }
    QHash<QString, QUuid> directoryPrints;
    SpeakerMatcher::Gallery gallery;
    for (const SharedDirectory::ResolvedRecord &record : records) {
        QList<QList<float>> entry;
        for (const SharedDirectory::ResolvedPrint &print : record.prints) {
            if (!ownPrints.contains(print.hash))
                directoryPrints.insert(print.hash, record.id);
            entry.append(print.embedding);
        }
        gallery.append(entry);
    }

    QList<Fact> result;
    for (const PublishableSpeaker &person : speakers) {
        QList<QList<float>> prints;
        for (const QList<float> &embedding : person.prints) {
            if (!embedding.isEmpty())
                prints.append(embedding);
        }
        if (prints.isEmpty())
            continue;
        const QString name = person.name.trimmed();
        if (name.isEmpty() || isOwnerAlias(name) || isPlaceholderSpeakerName(name))
            continue;
        QStringList hashes;
        for (const QList<float> &embedding : prints)
            hashes.append(SharedDirectory::printHash(embedding));
        std::optional<QUuid> own, known, matched;
        for (const QString &hash : hashes) {
            if (ownPrints.contains(hash)) {
                own = ownPrints.value(hash);
                break;
            }
        }
        for (const QString &hash : hashes) {
            if (directoryPrints.contains(hash)) {
                known = directoryPrints.value(hash);
                break;
            }
        }
        if (!records.isEmpty()) {
            if (const std::optional<QList<float>> mean = VoiceEmbedding::mean(prints, prints.first().size())) {
                const auto best = SpeakerMatcher::bestMatch(*mean, gallery, std::nullopt, std::nullopt, 0.25f, 0.08f,
                                                            std::numeric_limits<float>::infinity());
                if (best)
                    matched = records.at(best->first).id;
            }
        }
        const QUuid record = own ? *own : known ? *known : matched ? *matched : QUuid::createUuid();
        QList<Fact> links, voiceprints;
        for (const std::optional<QUuid> &other : {known, matched}) {
            if (!other || !own || *own == *other)
                continue;
            const QString key = pairKey(*own, *other);
            if (pairKeys.contains(key))
                continue;
            pairKeys.insert(key);
            links.append({.t = FactKind::same, .at = now, .a = *own, .b = *other});
        }
        for (qsizetype i = 0; i < prints.size(); ++i) {
            const QString &hash = hashes.at(i);
            if (ownPrints.contains(hash) || directoryPrints.contains(hash))
                continue;
            ownPrints.insert(hash, record);
            voiceprints.append({.t = FactKind::voiceprint,
                                .at = now,
                                .record = record,
                                .emb = QString::fromLatin1(VoiceEmbedding::data(prints.at(i)).toBase64()),
                                .hash = hash});
        }
        result += links;
        result += voiceprints;
        const QString aliasKey = recordText(record) + u'|' + name;
        if (!aliasKeys.contains(aliasKey)) {
            aliasKeys.insert(aliasKey);
            result.append({.t = FactKind::alias, .at = now, .record = record, .label = name});
        }
        const std::optional<QString> role = trimmedPresent(person.role);
        const std::optional<QString> company = trimmedPresent(person.company);
        const std::optional<QString> department = trimmedPresent(person.department);
        bool anyNew = false;
        const std::pair<QString, std::optional<QString>> values[] = {
            {u"role"_s, role}, {u"company"_s, company}, {u"department"_s, department}};
        for (const auto &[field, value] : values) {
            if (!value)
                continue;
            const QString key = recordText(record) + u'|' + field + u'|' + *value;
            if (!profileKeys.contains(key)) {
                profileKeys.insert(key);
                anyNew = true;
            }
        }
        if (anyNew)
            result.append({.t = FactKind::profile,
                           .at = now,
                           .record = record,
                           .role = role,
                           .company = company,
                           .department = department});
    }
    return result;
}

QList<QList<float>> representativePrints(const SharedDirectory::ResolvedRecord &record, int limit)
{
    QList<QList<float>> embeddings;
    if (limit >= record.prints.size()) {
        for (const SharedDirectory::ResolvedPrint &print : record.prints)
            embeddings.append(print.embedding);
        return embeddings;
    }
    struct Scored {
        float score;
        const SharedDirectory::ResolvedPrint *print;
    };
    QList<Scored> scored;
    for (const SharedDirectory::ResolvedPrint &print : record.prints) {
        float score = 0;
        for (const SharedDirectory::ResolvedPrint &other : record.prints)
            score += VoiceEmbedding::distance(print.embedding, other.embedding);
        scored.append({score, &print});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored &x, const Scored &y) {
        if (x.score != y.score)
            return x.score < y.score;
        return plainStringLess(x.print->hash, y.print->hash);
    });
    for (qsizetype i = 0; i < qMax(limit, 0) && i < scored.size(); ++i)
        embeddings.append(scored.at(i).print->embedding);
    return embeddings;
}

} // namespace sayloom::SharedDirectoryStore
