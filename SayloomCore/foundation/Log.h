#pragma once

#include <QString>

namespace sayloom {

// One line per event in the system log, tagged with the type that reports it:
// "[MicrophoneCapturer] capture started". Command-line modes also echo the lines to standard error.
namespace Log {

void write(QStringView type, QStringView message);
void setEchoToStandardError(bool echo);
bool echoesToStandardError();

} // namespace Log

} // namespace sayloom
