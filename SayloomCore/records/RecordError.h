#pragma once

#include "foundation/Error.h"

namespace sayloom {

// A record refused at creation because a value would be used as part of a path on disk.
class RecordError : public Error {
public:
    enum class Case {
        UnsafeAudioFolder,     // a meeting's recording folder name is not one plain folder name
        UnsafeFileName,        // an attachment's file name is not one plain file name
        UnsafeScreenshotPath,  // a screenshot's image path leaves the meeting's folder
    };

    RecordError(Case kind, QString message) : Error(std::move(message)), m_case(kind) {}
    Case kind() const { return m_case; }

    static RecordError unsafeAudioFolder(const QString &name);
    static RecordError unsafeFileName(const QString &name);
    static RecordError unsafeScreenshotPath(const QString &path);

private:
    Case m_case;
};

} // namespace sayloom
