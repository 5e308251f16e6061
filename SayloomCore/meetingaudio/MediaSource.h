#pragma once

#include "foundation/Cancellation.h"
#include "foundation/Date.h"
#include "foundation/Error.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace sayloom {

// Why a media file could not be read or written. `unreadable` and `noAudio` concern the source;
// `failed` carries FFmpeg's own words.
class MediaError : public Error {
public:
    enum class Kind { unreadable, noAudio, failed };
    MediaError(Kind kind, const QString &detail);
    Kind kind() const { return m_kind; }
    const QString &detail() const { return m_detail; }

private:
    Kind m_kind;
    QString m_detail;
};

using MediaProgress = std::function<void(double fraction)>;

// An audio or video file opened for reading with FFmpeg, for files that come from outside as
// much as for our own tracks: local files only (no other protocol), no demuxer that reads further
// files or addresses named inside the file (playlists, concat lists, image sequences), and every
// blocking read stopped by the token. The first audio stream is the one used.
class MediaSource {
public:
    // Throws `MediaError` (`unreadable`, `noAudio`) or `CancellationError`.
    MediaSource(const QString &path, const CancellationToken &token);
    ~MediaSource();
    MediaSource(const MediaSource &) = delete;
    MediaSource &operator=(const MediaSource &) = delete;

    AVFormatContext *format() const;
    AVStream *stream() const;
    const CancellationToken &token() const { return m_token; }
    const QString &path() const { return m_path; }

    // The audio stream's own stated length (the container's may cover a longer video).
    std::optional<double> statedDuration() const;
    // The stated length, else the length the decoded samples add up to (reads the stream to its
    // end: open the file again to read it once more).
    double measuredDuration();
    int sampleRate() const;
    int channels() const;
    bool isAacLowComplexity() const;
    // The "creation_time" tag of the file or of its audio stream.
    std::optional<Date> creationTime() const;

    // The next packet of the audio stream; false at the end or at a read error (as players do).
    bool nextPacket(AVPacket *packet);

private:
    QString m_path;
    CancellationToken m_token;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> m_format;
    int m_stream = -1;
};

// Decodes a source's audio stream into interleaved 32-bit floats at the asked rate and channel
// count (0: the source's rate; its channel count, at most 2).
class MediaDecoder {
public:
    explicit MediaDecoder(MediaSource &source, int sampleRate = 0, int channels = 0);
    ~MediaDecoder();
    MediaDecoder(const MediaDecoder &) = delete;
    MediaDecoder &operator=(const MediaDecoder &) = delete;

    int sampleRate() const;
    int channels() const;
    // Appends the next decoded stretch to `samples`; false (nothing appended) at the end.
    bool read(std::vector<float> &samples);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// What an .m4a file says about itself.
struct MediaTags {
    QString title;                 // left out when empty
    std::optional<Date> date;      // ISO 8601 date text and the file's creation time
    QString artist;                // left out when empty
};

// Copies the source's AAC packets into a new .m4a (owner-only) from time zero, with the tags;
// the stream's language is "und". Progress runs below 1 (the caller reports the end).
void copyAudioStream(MediaSource &source, const QString &destination, const std::optional<MediaTags> &tags,
                     const MediaProgress &progress = {});

} // namespace sayloom
