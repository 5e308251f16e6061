#pragma once

namespace sayloom {

enum class TranscriptionEngine { whisper, parakeet };
enum class ParakeetModel { v3, ultra };

} // namespace sayloom
