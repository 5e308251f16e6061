#pragma once

#include "capture/SystemCaptureScope.h"

#include <QString>

#include <set>
#include <vector>

namespace sayloom {

class PulseClient;

// A process that records from the sound server right now (one of its source outputs).
struct MicrophoneUser {
    qint64 processId = 0;
    QString binary;            // "application.process.binary"
    QString applicationName;   // "application.name"
    uint32_t sourceOutput = 0;
    // The holder key: the program's binary name, or "pid:<n>" when it gives none.
    QString holderKey() const;
};

namespace MicrophoneUsers {

// The recording streams of other processes; the server's own streams (no client, such as a
// module's loopback) and this process's streams are left out. Throws SoundServerError.
std::vector<MicrophoneUser> list(PulseClient &client);
std::set<QString> holderKeys(const std::vector<MicrophoneUser> &users);
// Resolves holder keys against a listing: a program key or the "pid:" key of a listed process
// gives the program (its application name; its binary as the identity).
CallAppResolver resolverFor(const std::vector<MicrophoneUser> &users);
// Resolves against the sound server's streams at the moment of each call (a connection of its
// own, made on first use); answers nothing while the server is unreachable.
CallAppResolver liveResolver();

} // namespace MicrophoneUsers

} // namespace sayloom
