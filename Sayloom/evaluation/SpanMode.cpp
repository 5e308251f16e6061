#include "evaluation/SpanMode.h"

#include "diarization/BundledModels.h"
#include "diarization/NemotronModel.h"
#include "diarization/OfflineDiarizationService.h"
#include "evaluation/EvalFiles.h"
#include "evaluation/EvalNumbers.h"
#include "evaluation/EvaluationFiles.h"
#include "foundation/UnicodeText.h"

#include <QDir>
#include <QHashFunctions>

#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;

namespace sayloom {

std::optional<QString> SpanMode::sourceTag() const
{
    switch (m_kind) {
    case Kind::nemotron: return u"nemotron:"_s + m_first + u':' + m_second;
    case Kind::offline: return u"offline:"_s + m_first;
    case Kind::fresh: return u"fresh"_s;
    case Kind::carried: break;
    }
    return std::nullopt;
}

SpanMode SpanMode::parse(const std::optional<QString> &tag)
{
    if (!tag)
        return carried();
    if (*tag == u"fresh"_s)
        return fresh();
    const QStringList pieces = tag->split(u':', Qt::KeepEmptyParts);
    if (pieces.size() == 2 && pieces[0] == u"offline"_s)
        return offline(pieces[1]);
    if (pieces.size() == 3 && pieces[0] == u"nemotron"_s)
        return nemotron(pieces[1], pieces[2]);
    return carried();
}

QString SpanMode::label() const
{
    switch (m_kind) {
    case Kind::nemotron: return u"Nemotron "_s + m_first + u", веса "_s + m_second;
    case Kind::offline: return u"офлайн community-1, модели "_s + m_first;
    case Kind::carried: return u"pyannote, реестр переносился между встречами"_s;
    case Kind::fresh: return u"pyannote, реестр сброшен перед каждой встречей"_s;
    }
    return QString();
}

SpanMode SpanMode::offlineOfFolder(const std::optional<QString> &folder)
{
    QString revision = u"unknown"_s;
    if (folder) {
        if (const std::optional<QByteArray> bytes = EvaluationFiles::readWhole(*folder + u'/' + revisionMarkerFileName)) {
            const QString trimmed = QString::fromUtf8(*bytes).trimmed();
            if (!trimmed.isEmpty())
                revision = trimmed.left(12);
        }
    }
    // The label records the scale the offline service applies to its embeddings.
    return offline(revision + u"+g"_s + EvalHarness::decimalText(OfflineDiarizationService::embeddingScale));
}

SpanMode SpanMode::currentOffline()
{
    std::optional<QString> folder;
    if (const std::optional<QString> root = BundledModels::modelsRoot())
        folder = *root + u'/' + BundledModels::offlineFolderName;
    return offlineOfFolder(folder);
}

SpanMode SpanMode::requested(EvalDiarizer diarizer, bool fresh)
{
    switch (diarizer) {
    case EvalDiarizer::nemotron: return nemotron(NemotronModel::preset, NemotronModel::weightsVersion);
    case EvalDiarizer::offline: return currentOffline();
    case EvalDiarizer::pyannote: break;
    }
    return fresh ? SpanMode::fresh() : carried();
}

size_t qHash(const SpanMode &mode, size_t seed)
{
    return qHashMulti(seed, int(mode.kind()), mode.first(), mode.second());
}

namespace EvalHarness {

QString fileSuffix(EvalDiarizer diarizer)
{
    switch (diarizer) {
    case EvalDiarizer::nemotron: return u"-nemotron"_s;
    case EvalDiarizer::offline: return u"-offline"_s;
    case EvalDiarizer::pyannote: break;
    }
    return QString();
}

QString diarizerName(EvalDiarizer diarizer)
{
    switch (diarizer) {
    case EvalDiarizer::nemotron: return u"nemotron"_s;
    case EvalDiarizer::offline: return u"offline"_s;
    case EvalDiarizer::pyannote: break;
    }
    return u"pyannote"_s;
}

bool isSpanFileName(const QString &name)
{
    return name.startsWith(u"spans-"_s) && name.endsWith(u".json"_s);
}

EvalDiarizer detectCorpusDiarizer(const QString &folder)
{
    QStringList names;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort))
        if (isSpanFileName(name))
            names.append(name);
    if (names.isEmpty())
        return EvalDiarizer::pyannote;
    std::stable_sort(names.begin(), names.end(), plainStringLess);
    const ReadResult<SpanCache> first = readSpanCache(folder + u'/' + names.first());
    if (!first)
        return EvalDiarizer::pyannote;
    switch (SpanMode::parse(first->registry).kind()) {
    case SpanMode::Kind::nemotron: return EvalDiarizer::nemotron;
    case SpanMode::Kind::offline: return EvalDiarizer::offline;
    default: break;
    }
    return EvalDiarizer::pyannote;
}

std::optional<QString> spanModesReport(const QList<SpanMode> &modes)
{
    if (modes.isEmpty())
        return std::nullopt;
    QHash<SpanMode, int> counts;
    QList<SpanMode> order;
    for (const SpanMode &mode : modes) {
        if (!counts.contains(mode))
            order.append(mode);
        ++counts[mode];
    }
    if (order.size() == 1)
        return u"Спаны: "_s + order.first().label() + u'.';
    QStringList entries;
    for (const SpanMode &mode : order)
        entries.append(QString::number(counts.value(mode)) + u" — "_s + mode.label());
    std::stable_sort(entries.begin(), entries.end(), plainStringLess);
    return u"⚠️ СМЕСЬ режимов диаризации: "_s + entries.join(u"; "_s)
           + u". Цифры не сравнимы ни с одним снимком; пересобери спаны одним режимом."_s;
}

void reportSpanModes(const QList<SpanMode> &modes)
{
    if (const std::optional<QString> report = spanModesReport(modes))
        logLine(*report);
}

} // namespace EvalHarness

} // namespace sayloom
