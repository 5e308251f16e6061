#pragma once

#include <QString>

#include <QtGlobal>

#include <optional>
#include <vector>

// A controlled leak of the far side's voice into the owner's microphone track, as a laptop
// loudspeaker heard by the laptop microphone: the system track is high-pass filtered (a small
// loudspeaker), softly saturated (an overdriven one), given a short room reverberation, delayed,
// scaled to a level relative to the owner's own speech and added to the microphone samples with
// hard clipping. Pure computation on one-channel 16 kHz samples; no state between calls.
namespace sayloom::EchoSimulator {

inline constexpr int sampleRate = 16000;
// Speech level: the mean square of 20 ms frames, quieter frames than 1e-4 of the loudest ignored.
inline constexpr int levelFrame = 320;

// One echo scenario.
struct Config {
    double levelDB = -6;      // echo speech level against the owner's speech level in the microphone
    double delayMs = 40;      // acoustic delay behind the system track
    double rt60 = 0.35;       // reverberation time, seconds; 0 or less: none
    double highpassHz = 250;  // loudspeaker high-pass cut-off
    double drive = 1.5;       // loudspeaker saturation; 0 or less: none

    bool operator==(const Config &) const = default;

    // "echo_%+.0f_%.0f_rt%.2f_hp%.0f_dr%.1f": the file stem of the scenario's audio and transcripts.
    QString scenarioName() const;
    // "%+.0fдБ/%.0fмс", the scenario's label in the bench's lines.
    QString label() const;
    // Whether every field is a finite number and the delay's sample count fits a signed 64-bit
    // integer: only such a config has a defined echo.
    bool isValid() const;
};

// The microphone samples with the echo of the system samples added, clamped to −1…+1; as long as
// the shorter input.
std::vector<float> apply(const std::vector<float> &mic, const std::vector<float> &system, const Config &config);
// The echo before level scaling, as long as the system samples.
std::vector<float> echoPath(const std::vector<float> &system, double delayMs, double rt60, double highpassHz,
                            double drive);
// The reverberation tail alone (no dry part), as long as the input; zeros for rt60 ≤ 0.
std::vector<float> reverb(const std::vector<float> &samples, double rt60);
// The RMS of the speech frames of a signal; 0 under one frame or without energy.
double speechRMS(const std::vector<float> &samples);
// The delay in whole samples (truncated; negative counts as 0); none when it is not a finite
// number or does not fit a signed 64-bit integer.
std::optional<qint64> delaySamples(double delayMs);

} // namespace sayloom::EchoSimulator
