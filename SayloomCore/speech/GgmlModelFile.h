#pragma once

#include <QString>

namespace sayloom {

// Checks the head of a ggml model file before the library reads it: the library trusts the sizes
// it finds there, and a file of another kind can make it allocate without end.
namespace GgmlModelFile {

enum class Kind { whisper, parakeet };

// Throws `TranscriptionError` (missing, or of another format) naming the file.
void checkHeader(const QString &path, Kind kind);

} // namespace GgmlModelFile

} // namespace sayloom
