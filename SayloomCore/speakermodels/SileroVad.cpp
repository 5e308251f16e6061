#include "speakermodels/SileroVad.h"

#include "speakermodels/SpeakerModelError.h"

#include <QFile>
#include <QFileInfo>

#include <whisper.h>

#include <climits>
#include <cmath>

namespace sayloom {

using Kind = SpeakerModelError::Kind;

SileroVad::SileroVad(const QString &path, int threads) : m_path(path)
{
    if (!QFileInfo(path).isFile())
        throw SpeakerModelError(Kind::fileMissing, path);
    // whisper.cpp's loader reads the header and tensors as it finds them: check the magic first so
    // that a file of another kind is refused before it gets there.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(4) != QByteArray("lmgg", 4))
        throw SpeakerModelError(Kind::fileDamaged, path);
    file.close();
    whisper_vad_context_params params = whisper_vad_default_context_params();
    params.n_threads = threads < 1 ? 1 : threads;
    params.use_gpu = false;
    m_context = whisper_vad_init_from_file_with_params(QFile::encodeName(path).constData(), params);
    if (!m_context)
        throw SpeakerModelError(Kind::fileDamaged, path);
}

SileroVad::~SileroVad()
{
    whisper_vad_free(m_context);
}

void SileroVad::detect(const float *samples, std::size_t count)
{
    if (count > static_cast<std::size_t>(INT_MAX))
        throw SpeakerModelError(Kind::badInput, m_path, QStringLiteral("слишком длинный звук"));
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(samples[i]))
            throw SpeakerModelError(Kind::badInput, m_path, QStringLiteral("нечисловые отсчёты"));
    }
    if (!whisper_vad_detect_speech(m_context, samples, static_cast<int>(count)))
        throw SpeakerModelError(Kind::computeFailed, m_path);
}

std::vector<float> SileroVad::speechProbabilities(const float *samples, std::size_t count)
{
    if (count == 0)
        return {};
    detect(samples, count);
    const float *probabilities = whisper_vad_probs(m_context);
    return std::vector<float>(probabilities, probabilities + whisper_vad_n_probs(m_context));
}

std::vector<SileroVad::Segment> SileroVad::speechSegments(const float *samples, std::size_t count,
                                                          const Options &options)
{
    if (count == 0)
        return {};
    detect(samples, count);
    whisper_vad_params params = whisper_vad_default_params();
    params.threshold = options.threshold;
    params.min_speech_duration_ms = options.minimumSpeechMs;
    params.min_silence_duration_ms = options.minimumSilenceMs;
    params.max_speech_duration_s = options.maximumSpeechSeconds;
    params.speech_pad_ms = options.speechPaddingMs;
    whisper_vad_segments *segments = whisper_vad_segments_from_probs(m_context, params);
    if (!segments)
        throw SpeakerModelError(Kind::computeFailed, m_path);
    std::vector<Segment> result;
    const int n = whisper_vad_segments_n_segments(segments);
    for (int i = 0; i < n; ++i) {
        // whisper.cpp gives times in centiseconds.
        result.push_back({whisper_vad_segments_get_segment_t0(segments, i) / 100.0,
                          whisper_vad_segments_get_segment_t1(segments, i) / 100.0});
    }
    whisper_vad_free_segments(segments);
    return result;
}

} // namespace sayloom
