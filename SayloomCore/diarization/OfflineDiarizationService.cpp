#include "diarization/OfflineDiarizationService.h"

#include "audio/AudioFileReader.h"
#include "diarization/BundledModels.h"
#include "diarization/OfflineDiarizer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <map>

namespace sayloom {

namespace {

class PldaFileError : public Error {
public:
    using Error::Error;
};

bool isUsable(const std::vector<float> &embedding)
{
    if (embedding.size() != std::size_t(OfflineDiarizationService::embeddingDimension))
        return false;
    for (float value : embedding)
        if (!std::isfinite(value))
            return false;
    return true;
}

} // namespace

OfflineDiarizationService::OfflineDiarizationService(std::optional<QString> modelFolder)
    : Actor(QStringLiteral("OfflineDiarizationService"))
{
    if (modelFolder)
        m_modelFolder = [folder = *modelFolder]() -> std::optional<QString> { return folder; };
    else
        m_modelFolder = [] { return BundledModels::offlineFolder(); };
}

OfflineDiarizationService::~OfflineDiarizationService()
{
    stopAndWait();
}

bool OfflineDiarizationService::hasBundledModels() const
{
    const auto folder = m_modelFolder();
    return folder && BundledModels::offlineDiarizerFiles(*folder).has_value();
}

std::vector<double> OfflineDiarizationService::readPLDAParameters(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PldaFileError(QStringLiteral("Не удалось прочитать файл «%1».").arg(path));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw PldaFileError(QStringLiteral("Файл «%1» не является JSON: %2.").arg(path, parseError.errorString()));
    const LoadFailure unreadable(QStringLiteral("plda-parameters.json не читается"));
    if (!document.isObject())
        throw unreadable;
    const QJsonValue tensors = document.object().value(QStringLiteral("tensors"));
    if (!tensors.isObject())
        throw unreadable;
    const QJsonValue psi = tensors.toObject().value(QStringLiteral("psi"));
    if (!psi.isObject())
        throw unreadable;
    const QJsonValue data = psi.toObject().value(QStringLiteral("data_base64"));
    if (!data.isString())
        throw unreadable;
    const QByteArray bytes = QByteArray::fromBase64(data.toString().toLatin1());
    if (bytes.size() < 4)
        throw unreadable;
    std::vector<double> values;
    for (qsizetype offset = 0; offset + 4 <= bytes.size(); offset += 4) {
        const quint32 bits = qFromLittleEndian<quint32>(bytes.constData() + offset);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
    }
    return values;
}

void OfflineDiarizationService::loadModels(const DiarizationProgress &progress)
{
    if (m_manager)
        return;
    if (progress)
        progress(DiarizationUpdate::loadingModel());
    const auto folder = m_modelFolder();
    const auto files = folder ? BundledModels::offlineDiarizerFiles(*folder) : std::nullopt;
    if (!files)
        throw LoadFailure(QStringLiteral("модели офлайн-диаризатора нет в бандле"));
    try {
        std::vector<double> psi = readPLDAParameters(files->pldaParameters);
        m_manager = std::make_unique<OfflineDiarizer>(files->segmentation, files->embedding, files->pldaRho,
                                                      std::move(psi), OfflineDiarizer::Configuration{}, true);
    } catch (...) {
        throw LoadFailure(QStringLiteral("модели офлайн-диаризатора не загрузились: ")
                          + describeException(std::current_exception()));
    }
}

QList<DiarizedSpan> OfflineDiarizationService::spans(const OfflineDiarizer::Result &diarized)
{
    using ChunkEmbedding = OfflineDiarizer::ChunkEmbedding;
    std::map<QString, std::vector<const ChunkEmbedding *>> bySpeaker;
    if (diarized.chunkEmbeddings)
        for (const ChunkEmbedding &chunk : *diarized.chunkEmbeddings)
            if (isUsable(chunk.embedding))
                bySpeaker[chunk.speakerId].push_back(&chunk);
    QList<DiarizedSpan> result;
    for (const OfflineDiarizer::Segment &segment : diarized.segments) {
        const double start = segment.start;
        const double end = segment.end;
        std::vector<double> sum(embeddingDimension, 0.0);
        double weight = 0;
        if (const auto found = bySpeaker.find(segment.speakerId); found != bySpeaker.end())
            for (const ChunkEmbedding *chunk : found->second) {
                const double overlap = std::min(chunk->end, end) - std::max(chunk->start, start);
                if (!(overlap > 0))
                    continue;
                for (int i = 0; i < embeddingDimension; ++i)
                    sum[i] += overlap * chunk->embedding[i];
                weight += overlap;
            }
        QList<float> embedding;
        if (weight > 0) {
            for (int i = 0; i < embeddingDimension; ++i)
                embedding.append(static_cast<float>(sum[i] / weight) * embeddingScale);
        } else if (isUsable(segment.embedding)) {
            for (float value : segment.embedding)
                embedding.append(value * embeddingScale);
        }
        result.append({start, end, segment.speakerId, embedding});
    }
    return result;
}

QCoro::Task<QList<DiarizedSpan>> OfflineDiarizationService::diarize(QString file, DiarizationProgress progress,
                                                                    CancellationToken token)
{
    // A named job: g++ 12 destroys the temporaries of an awaited expression twice when it throws.
    auto job = [this, file, progress](const CancellationToken &token) {
        loadModels(progress);
        const std::vector<float> samples = AudioFileReader::readMonoSamples(file, token);
        const OfflineDiarizer::Result result = m_manager->process(samples, [&](int done, int total) {
            if (total >= 1 && progress)
                progress(DiarizationUpdate::progress(double(done) / total));
        });
        token.throwIfCancelled();
        if (progress)
            progress(DiarizationUpdate::progress(1.0));
        return spans(result);
    };
    co_return co_await run(token, std::move(job));
}

} // namespace sayloom
