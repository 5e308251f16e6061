#pragma once

#include "foundation/Cancellation.h"
#include "foundation/Error.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sayloom {

class AudioFileError : public Error {
public:
    enum class Kind { notFound, unreadable, noAudio, decodingFailed };

    AudioFileError(Kind kind, const QString &path, const QString &detail = QString());

    Kind kind() const { return m_kind; }
    const QString &path() const { return m_path; }

private:
    Kind m_kind;
    QString m_path;
};

// Reads any audio or video file FFmpeg can open into 16 kHz mono 32-bit floating-point samples,
// from the start to the end of its first audio stream. The channels are summed unless asked otherwise.
// Shared by the speech engines and every later reader of recorded tracks.
namespace AudioFileReader {

inline constexpr int sampleRate = 16000;

// How the channels become one: summed (what the engines expect) or averaged (the level the live
// intake hears).
enum class ChannelMix { sum, average };

// Throws `AudioFileError` when the file is missing, cannot be opened, holds no audio or fails to
// decode, and `CancellationError` when the token is cancelled while it reads.
std::vector<float> readMonoSamples(const QString &path, const CancellationToken &token = {},
                                   ChannelMix mix = ChannelMix::sum);

// The samples of [startSeconds, endSeconds) of the whole read: sample round(start * 16000) up to
// round(end * 16000), fewer at the end of the stream. The file is decoded from its start (a seek
// would restart the resampler on another phase), so consecutive ranges add up to the whole read
// sample for sample. Throws as above.
std::vector<float> readMonoSamples(const QString &path, double startSeconds, double endSeconds,
                                   const CancellationToken &token = {});

// The length in seconds the first audio stream or, failing that, the container states; measured by
// decoding (`decodedDuration`) when neither states one. Throws as above.
double duration(const QString &path, const CancellationToken &token = {});

// The length in seconds of the first audio stream as its decoded frames add up, without trusting
// the container's header (a track of a killed recording has no total there). Throws as above.
double decodedDuration(const QString &path, const CancellationToken &token = {});

// Decodes the first audio stream at its own sample rate and hands it out in blocks of at most
// `blockFrames` frames, every channel kept, as interleaved 32-bit floats with the channel count.
// `consume` answers false to stop early. A read or decode error after the first decoded frame ends
// the stream there (a killed recording is read up to its last readable block) and is answered as
// the error text; none when the stream was read to its end or stopped. Throws `AudioFileError`
// when the file cannot be opened, holds no audio or fails before its first frame.
std::optional<QString> readBlocks(const QString &path, int blockFrames,
                                  const std::function<bool(const float *interleaved, int frames, int channels)> &consume);

} // namespace AudioFileReader

// Reads ranges of a file as `AudioFileReader::readMonoSamples` does, one after another without
// decoding the file again while the ranges move forward (an earlier range starts over).
class AudioRangeReader {
public:
    // Throws `AudioFileError` when the file is missing, cannot be opened or holds no audio.
    explicit AudioRangeReader(const QString &path);
    ~AudioRangeReader();

    AudioRangeReader(const AudioRangeReader &) = delete;
    AudioRangeReader &operator=(const AudioRangeReader &) = delete;

    // See `AudioFileReader::readMonoSamples(path, start, end)`.
    std::vector<float> read(double startSeconds, double endSeconds, const CancellationToken &token = {});

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Reads the first audio stream of a file at its own sample rate, one decoded stretch at a time,
// each stretch mixed down to mono as the average of its channels. Nothing beyond the current
// stretch is held, so tracks of any length are read in constant memory. Same decoding path as
// `AudioFileReader::readMonoSamples`.
class AudioBlockReader {
public:
    // Throws `AudioFileError` when the file is missing, cannot be opened or holds no audio.
    explicit AudioBlockReader(const QString &path);
    ~AudioBlockReader();

    AudioBlockReader(const AudioBlockReader &) = delete;
    AudioBlockReader &operator=(const AudioBlockReader &) = delete;

    int sampleRate() const;
    int channels() const;

    // Replaces `mono` with the next decoded stretch; false (and `mono` empty) at the end of the
    // stream. Throws `AudioFileError` when reading or decoding fails.
    bool read(std::vector<float> &mono);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace sayloom
