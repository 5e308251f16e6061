#include "VoiceMergeReport.h"

#include "recognition/VoiceEmbedding.h"

#include <QSet>
#include <QStringList>

#include <charconv>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

// The shortest decimal text that reads back as the same 32-bit value.
QString shortestText(float value)
{
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return QString::fromLatin1(buffer, end - buffer);
}

QString seconds(double value)
{
    return QString::asprintf("%.1f", value) + u" с"_s;
}

} // namespace

QString voiceMergeReport(const SpeakerClustering::Result &result, float threshold)
{
    const QStringList rawIDs = result.rawCentroid.keys();   // ascending
    const QSet<QString> speakers = result.canonicalSpeakers();
    const QSet<QString> absorbedMembers = result.absorbedMembers();

    QStringList lines;
    lines.append(u"Слияние голосов (порог "_s + shortestText(threshold) + u"): сырых "_s + QString::number(rawIDs.size())
                 + u" → итоговых "_s + QString::number(speakers.size()));
    for (const QString &raw : rawIDs) {
        lines.append(u"  голос "_s + raw + u": речи "_s + seconds(result.rawDuration.value(raw, 0.0)) + u" → группа "_s
                     + result.canonical.value(raw, u"?"_s));
    }
    if (rawIDs.size() >= 2) {
        QStringList pairs;
        for (qsizetype i = 0; i < rawIDs.size(); ++i) {
            for (qsizetype j = i + 1; j < rawIDs.size(); ++j) {
                const QString &a = rawIDs.at(i);
                const QString &b = rawIDs.at(j);
                const float distance = VoiceEmbedding::distance(result.rawCentroid.value(a), result.rawCentroid.value(b));
                QString entry = a + u"↔"_s + b + u"="_s + QString::asprintf("%.3f", double(distance));
                const auto groupA = result.canonical.constFind(a);
                const auto groupB = result.canonical.constFind(b);
                const bool hasA = groupA != result.canonical.cend();
                const bool hasB = groupB != result.canonical.cend();
                const bool together = hasA == hasB && (!hasA || *groupA == *groupB);
                if (together) {
                    entry += absorbedMembers.contains(a) || absorbedMembers.contains(b) ? u" (поглощён)"_s : u" (слиты)"_s;
                }
                pairs.append(entry);
            }
        }
        lines.append(u"  расстояния: "_s + pairs.join(u", "_s));
    }
    for (auto absorbed = result.absorbed.cbegin(); absorbed != result.absorbed.cend(); ++absorbed) {
        lines.append(u"  ↩︎ микро-кластер "_s + absorbed.key() + u" ("_s + seconds(absorbed->speech) + u") поглощён группой "_s
                     + absorbed->host + u" — во встрече один доминирующий голос"_s);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace sayloom
