#pragma once

namespace sayloom::SpeechLibraryLog {

// Sends the speech libraries' own messages to the system log, errors only; they print everything
// to standard error otherwise. Safe to call from every engine, any number of times.
void install();

} // namespace sayloom::SpeechLibraryLog
