#include "pipeline/MixedTurnSplit.h"

#include "editing/VoiceChangePoint.h"
#include "health/PipelineDiagnostics.h"
#include "pipeline/VoiceHooks.h"
#include "recognition/VoiceEmbedding.h"

using namespace Qt::StringLiterals;

namespace sayloom::MixedTurnSplit {

namespace {

struct Suspect {
    qsizetype index = 0;
    qsizetype winStart = 0;
    qsizetype winCount = 0;
};

struct Split {
    double time = 0;
    QString head;
    QString tail;
    QString left;
    QString right;
};

std::optional<QByteArray> embeddingBytes(const std::optional<QList<float>> &embedding)
{
    if (!embedding || embedding->isEmpty())
        return std::nullopt;
    return VoiceEmbedding::data(*embedding);
}

QString tenths(double value)
{
    return QString::asprintf("%.1f", value);
}

} // namespace

QList<std::pair<double, double>> windows(double start, double end)
{
    QList<std::pair<double, double>> result;
    if (end - start < VoiceChangePoint::minLineSeconds)
        return result;
    for (int k = 0;; ++k) {
        const double at = start + k * VoiceChangePoint::hopSeconds;
        if (!(at < end - 0.2))
            break;
        result.append({at, std::min(at + VoiceChangePoint::windowSeconds, end)});
    }
    return result;
}

QCoro::Task<QList<OtherSideLines::VoiceLine>> run(QList<OtherSideLines::VoiceLine> lines,
                                                  QMap<QString, QList<float>> centroids, bool split, bool relabel,
                                                  const VoiceHooks &hooks, EmbeddingService embed,
                                                  PipelineDiagnostics &diagnostics)
{
    if (centroids.size() < 2)
        co_return lines;

    // Sampling.
    QList<std::pair<double, double>> windowList;
    QList<Suspect> suspects;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Utterance &line = lines[i].utterance;
        const QList<std::pair<double, double>> own = windows(line.start(), line.end());
        if (own.isEmpty())
            continue;
        suspects.append({i, windowList.size(), own.size()});
        windowList.append(own);
    }
    if (suspects.isEmpty())
        co_return lines;

    const QList<std::optional<QList<float>>> sampled = co_await embed(windowList);

    QMap<int, Split> splits;
    QMap<int, QList<VoiceChangePoint::Window>> candidates;
    for (const Suspect &suspect : std::as_const(suspects)) {
        QList<VoiceChangePoint::Window> own;
        for (qsizetype w = suspect.winStart; w < suspect.winStart + suspect.winCount; ++w) {
            const std::optional<QList<float>> embedding = w < sampled.size() ? sampled[w] : std::nullopt;
            own.append({windowList[w].first, windowList[w].second, embedding.value_or(QList<float>())});
        }
        const std::optional<VoiceChangePoint::Scan> scan =
            VoiceChangePoint::scan(own, centroids, VoiceChangePoint::minSideSeconds);
        if (!scan)
            continue;
        const std::optional<VoiceChangePoint::Proposal> proposal =
            VoiceChangePoint::proposal(*scan, VoiceChangePoint::minJump, VoiceChangePoint::margin);
        const OtherSideLines::VoiceLine &line = lines[suspect.index];
        if (proposal) {
            if (!split)
                continue;
            if (proposal->leftSpeaker != line.label && proposal->rightSpeaker != line.label)
                continue;
            const std::optional<VoiceChangePoint::TextCut> cut = VoiceChangePoint::splitText(
                line.utterance.text(), line.utterance.start(), line.utterance.end(), proposal->time);
            if (cut)
                splits.insert(int(suspect.index),
                              {cut->time, cut->head, cut->tail, proposal->leftSpeaker, proposal->rightSpeaker});
        } else if (relabel) {
            candidates.insert(int(suspect.index), own);
        }
    }

    // Whole lines of another voice.
    QMap<int, QString> relabels;
    if (!candidates.isEmpty()) {
        QList<VoiceChangePoint::Block> blocks;
        for (const OtherSideLines::VoiceLine &line : std::as_const(lines))
            blocks.append({line.label, line.utterance.end() - line.utterance.start(), line.utterance.embeddingVector()});
        relabels = VoiceChangePoint::wholeLineRelabels(
            blocks, candidates, [&hooks](const QString &label) { return hooks.identityKey(label); },
            VoiceChangePoint::minSideSeconds);
    }
    if (splits.isEmpty() && relabels.isEmpty())
        co_return lines;

    // New embeddings for the halves and the moved lines.
    QMap<int, VoiceChangePoint::CutLine> cutLines;
    for (auto entry = splits.cbegin(); entry != splits.cend(); ++entry) {
        const Utterance &line = lines[entry.key()].utterance;
        cutLines.insert(entry.key(), {line.start(), entry->time, line.end()});
    }
    QMap<int, VoiceChangePoint::TimeRange> wholeLines;
    for (auto entry = relabels.cbegin(); entry != relabels.cend(); ++entry) {
        const Utterance &line = lines[entry.key()].utterance;
        wholeLines.insert(entry.key(), {line.start(), line.end()});
    }
    const VoiceChangePoint::ReembedLayout layout = VoiceChangePoint::reembedLayout(cutLines, wholeLines);
    const QList<std::optional<QList<float>>> embedded = co_await embed(layout.ranges);
    auto embeddingAt = [&embedded](const QMap<int, int> &positions, int index) -> std::optional<QList<float>> {
        const int position = positions.value(index, -1);
        if (position < 0 || position >= embedded.size())
            return std::nullopt;
        return embedded[position];
    };

    QList<OtherSideLines::VoiceLine> result;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const OtherSideLines::VoiceLine &line = lines[i];
        const Utterance &utterance = line.utterance;
        if (const auto moved = relabels.constFind(int(i)); moved != relabels.constEnd()) {
            Utterance changed = utterance;
            const PlannedVoice before = hooks.plan(line.label);
            const PlannedVoice after = hooks.plan(*moved);
            changed.setRecognitionDistance(after.lineDistance());
            changed.setEmbedding(embeddingBytes(embeddingAt(layout.whole, int(i))));
            result.append({changed, *moved});
            diagnostics.log(u"  🔁 реплика ["_s + tenths(utterance.start()) + u'–' + tenths(utterance.end())
                            + u"] целиком другим голосом: «"_s + before.displayName + u"» → «"_s + after.displayName
                            + u'»');
        } else if (const auto cut = splits.constFind(int(i)); cut != splits.constEnd()) {
            const PlannedVoice left = hooks.plan(cut->left);
            const PlannedVoice right = hooks.plan(cut->right);
            Utterance head(QUuid::createUuid(), utterance.start(), cut->time, cut->head, std::nullopt, std::nullopt,
                           left.lineDistance(), embeddingBytes(embeddingAt(layout.head, int(i))));
            Utterance tail(QUuid::createUuid(), cut->time, utterance.end(), cut->tail, std::nullopt, std::nullopt,
                           right.lineDistance(), embeddingBytes(embeddingAt(layout.tail, int(i))));
            result.append({head, cut->left});
            result.append({tail, cut->right});
            diagnostics.log(u"  ✂️ реплика ["_s + tenths(utterance.start()) + u'–' + tenths(utterance.end())
                            + u"] разделена: «"_s + left.displayName + u"» | «"_s + right.displayName + u'»');
        } else {
            result.append(line);
        }
    }
    diagnostics.log(u"Разделение смешанных ходов: разбито "_s + QString::number(splits.size())
                    + u", переподписано целиком "_s + QString::number(relabels.size()) + u" из "_s
                    + QString::number(suspects.size()) + u" проверенных блоков (≥"_s
                    + QString::number(VoiceChangePoint::minLineSeconds, 'f', 1) + u"с)."_s);
    co_return result;
}

} // namespace sayloom::MixedTurnSplit
