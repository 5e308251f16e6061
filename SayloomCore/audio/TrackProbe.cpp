#include "audio/TrackProbe.h"

#include "audio/AudioFileReader.h"

#include <cmath>

namespace sayloom::TrackProbe {

namespace {

QString reasonFor(const AudioFileError &error)
{
    switch (error.kind()) {
    case AudioFileError::Kind::notFound:
        return QStringLiteral("файла нет");
    case AudioFileError::Kind::unreadable:
        return QStringLiteral("файл не открывается");
    case AudioFileError::Kind::noAudio:
        return QStringLiteral("в файле нет звуковой дорожки");
    case AudioFileError::Kind::decodingFailed:
        break;
    }
    return QStringLiteral("звук не декодируется");
}

} // namespace

Answer probe(const QString &path)
{
    try {
        bool heard = false;
        const std::optional<QString> stoppedEarly =
            AudioFileReader::readBlocks(path, blockFrames, [&heard](const float *samples, int frames, int channels) {
                const qsizetype count = qsizetype(frames) * channels;
                for (qsizetype i = 0; i < count; ++i) {
                    if (std::fabs(samples[i]) >= soundLevel) {
                        heard = true;
                        return false;
                    }
                }
                return true;
            });
        if (heard)
            return Answer::sound();
        if (stoppedEarly)
            return Answer::unreadable(QStringLiteral("звук декодируется не до конца"));
        return Answer::silent();
    } catch (const AudioFileError &error) {
        return Answer::unreadable(reasonFor(error));
    } catch (const std::exception &) {
        return Answer::unreadable(QStringLiteral("звук не декодируется"));
    }
}

std::optional<double> duration(const QString &path)
{
    try {
        const double seconds = AudioFileReader::duration(path);
        if (std::isfinite(seconds) && seconds >= 0)
            return seconds;
    } catch (...) {
        // An unreadable file has no duration.
    }
    return std::nullopt;
}

} // namespace sayloom::TrackProbe
