// Applying a voiceprint exchange file to the people of a store context.

#include "recognition/SpeakerStore.h"

#include "recognition/VoiceprintExchange.h"
#include "recognition/VoiceprintStore.h"
#include "records/Speaker.h"
#include "store/ModelContext.h"

#include <QHash>

#include <algorithm>
#include <exception>

namespace sayloom::SpeakerStore {

namespace {

using NameIndex = QHash<QString, QList<Speaker>>;

QString nameKey(const QString &name)
{
    return name.trimmed().toLower();
}

// The named people other than the owner by name key, in fetch order; an unreadable store gives
// an empty index (every usable person of the file is then created).
NameIndex nameIndex(ModelContext &context)
{
    NameIndex index;
    QList<Speaker> speakers;
    try {
        speakers = context.fetch(FetchDescriptor<Speaker>{});
    } catch (const std::exception &) {
        return index;
    }
    for (const Speaker &speaker : speakers) {
        if (speaker.isNamed() && !speaker.isLocalUser())
            index[nameKey(speaker.name())].append(speaker);
    }
    return index;
}

// The bearer of the name with the most prints, the oldest among equals.
std::optional<Speaker> bestNamedPerson(const QString &name, const NameIndex &index)
{
    const auto entry = index.constFind(nameKey(name));
    if (entry == index.cend() || entry->isEmpty())
        return std::nullopt;
    QList<Speaker> bearers = *entry;
    std::stable_sort(bearers.begin(), bearers.end(), [](const Speaker &a, const Speaker &b) {
        const qsizetype left = a.voiceprints().size(), right = b.voiceprints().size();
        if (left != right)
            return left > right;
        return a.createdAt() < b.createdAt();
    });
    return bearers.first();
}

void fillGap(const QString &current, const std::optional<QString> &given, const std::function<void(const QString &)> &store)
{
    if (!current.trimmed().isEmpty() || !given)
        return;
    const QString trimmed = given->trimmed();
    if (!trimmed.isEmpty())
        store(trimmed);
}

// Copies the file's role, company and department into the speaker's blank fields.
void fillProfileGaps(Speaker &speaker, const VoiceprintExchange::VoiceprintExportFile::Person &person)
{
    fillGap(speaker.role(), person.role, [&](const QString &value) { speaker.setRole(value); });
    fillGap(speaker.company(), person.company, [&](const QString &value) { speaker.setCompany(value); });
    fillGap(speaker.department(), person.department, [&](const QString &value) { speaker.setDepartment(value); });
}

// Merges the print in unless a near-identical one is there; true when the stored bytes changed.
bool mergePrint(Speaker &speaker, const QList<float> &vector)
{
    const std::optional<QByteArray> before = speaker.voiceprintBlob();
    const QList<Voiceprint> prints = VoiceprintStore::merging(Voiceprint{vector, std::nullopt}, speaker.voiceprints(), maxPrintsPerPerson);
    if (!prints.isEmpty())
        speaker.setVoiceprints(prints);
    return speaker.voiceprintBlob() != before;
}

} // namespace

VoiceprintExchange::ImportReport importVoiceprints(const VoiceprintExchange::VoiceprintExportFile &file,
                                                   ModelContext &context)
{
    VoiceprintExchange::ImportReport report;
    NameIndex index = nameIndex(context);
    for (const VoiceprintExchange::VoiceprintExportFile::Person &person : file.people) {
        const QString name = person.name.trimmed();
        if (name.isEmpty() || isPlaceholderSpeakerName(name) || isOwnerAlias(name)) {
            ++report.skipped;
            continue;
        }
        QList<QList<float>> vectors;
        for (const VoiceprintExchange::VoiceprintExportFile::Print &print : person.voiceprints) {
            std::optional<QList<float>> vector = VoiceprintExchange::floats(print.embedding);
            if (!vector || vector->isEmpty())
                continue;
            if (file.dim >= 1 && vector->size() != file.dim)
                continue;
            vectors.append(*vector);
        }
        if (vectors.isEmpty()) {
            ++report.skipped;
            continue;
        }

        if (std::optional<Speaker> target = bestNamedPerson(name, index)) {
            fillProfileGaps(*target, person);
            int accepted = 0;
            for (const QList<float> &vector : vectors) {
                if (mergePrint(*target, vector))
                    ++accepted;
            }
            if (accepted == 0) {
                ++report.skipped;
            } else {
                ++report.merged;
                report.printsAdded += accepted;
            }
            continue;
        }

        Speaker created(QUuid::createUuid(), name, std::nullopt, std::nullopt, true, false, person.colorIndex);
        context.insert(created);
        fillProfileGaps(created, person);
        for (const QList<float> &vector : vectors)
            mergePrint(created, vector);
        index[nameKey(name)].append(created);
        ++report.created;
        report.printsAdded += int(created.voiceprints().size());
    }
    return report;
}

} // namespace sayloom::SpeakerStore
