#include "speech/SpeechLibraryLog.h"

#include "foundation/Log.h"

#include <ggml.h>
#include <parakeet.h>
#include <whisper.h>

#include <QString>

#include <mutex>

namespace sayloom::SpeechLibraryLog {

namespace {

void forwardErrors(ggml_log_level level, const char *text, void *)
{
    if (level != GGML_LOG_LEVEL_ERROR || !text)
        return;
    const QString line = QString::fromUtf8(text).trimmed();
    if (!line.isEmpty())
        Log::write(u"SpeechEngine", line);
}

} // namespace

void install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        whisper_log_set(forwardErrors, nullptr);
        parakeet_log_set(forwardErrors, nullptr);
    });
}

} // namespace sayloom::SpeechLibraryLog
