#pragma once

#include "foundation/Error.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace sayloom {

class AudioTrackWriterError : public Error {
public:
    using Error::Error;
};

// Writes one AAC track into an MPEG-4 audio file (".m4a") with FFmpeg. Samples come in as
// interleaved 32-bit floats in the writer's input format and are resampled to the encoder's rate
// and channel count when those differ. With a fragment length the file is written as fragmented
// MP4 (an empty header followed by self-contained fragments), so a file whose writer was killed
// still decodes up to its last complete fragment. The file is created readable by its owner only.
//
// Not thread-safe: one thread writes.
class AudioTrackWriter {
public:
    struct Format {
        int sampleRate = 48000;
        int channels = 2;
        bool operator==(const Format &) const = default;
    };

    struct Settings {
        int sampleRate = 48000;
        int channels = 2;
        long long bitRate = 64000;
        double fragmentSeconds = 5;   // 0 writes one unfragmented file, finished at `finish`
    };

    // Creates (or replaces) the file; throws AudioTrackWriterError when it cannot.
    AudioTrackWriter(const QString &path, Format input, Settings settings);
    ~AudioTrackWriter();

    AudioTrackWriter(const AudioTrackWriter &) = delete;
    AudioTrackWriter &operator=(const AudioTrackWriter &) = delete;

    // Throws AudioTrackWriterError when encoding or writing fails.
    void write(const float *interleaved, int64_t frames);
    void writeSilence(int64_t frames);
    // Flushes the encoder and writes the end of the file. Further writes are refused.
    void finish();

    bool isFinished() const;
    Format inputFormat() const;
    const Settings &settings() const;
    int64_t framesWritten() const;      // input frames accepted so far, silence included
    double secondsWritten() const;
    QString path() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace sayloom
