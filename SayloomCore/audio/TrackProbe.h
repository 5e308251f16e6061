#pragma once

#include <QString>

#include <optional>

namespace sayloom {

// Quick looks at a recorded track before anything is recognised: whether it holds sound, and how
// long it is. A track that cannot be read is told apart from a silent one, so that nothing treats
// a broken file as an empty recording.
namespace TrackProbe {

// A sample of this magnitude or more in any channel is sound.
inline constexpr float soundLevel = 0.001f;
// Frames decoded per block (at the file's own rate, every channel).
inline constexpr int blockFrames = 65536;

struct Answer {
    enum class Kind { sound, silent, unreadable };
    Kind kind = Kind::silent;
    QString reason;   // why the track is unreadable, a short Russian phrase; empty otherwise

    bool operator==(const Answer &) const = default;
    static Answer sound() { return {Kind::sound, {}}; }
    static Answer silent() { return {Kind::silent, {}}; }
    static Answer unreadable(QString why) { return {Kind::unreadable, std::move(why)}; }
    bool isUnreadable() const { return kind == Kind::unreadable; }
};

// Reads the file block by block and stops at the first sample whose magnitude reaches
// `soundLevel`. A file that decodes to no sample is silent; a file that is missing, cannot be
// opened, holds no audio stream or stops decoding before its end (with no sound found by then) is
// unreadable. Never throws.
Answer probe(const QString &path);

// The length the stream or container states, else the decoded length (a fragmented track of a
// killed recording states none); none when the file cannot be read or the value is not a finite,
// non-negative number. Never throws.
std::optional<double> duration(const QString &path);

} // namespace TrackProbe

} // namespace sayloom
