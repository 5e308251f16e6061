#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sayloom::testing {

// A 16-bit PCM WAV file as mono float samples in [-1, 1] (channels averaged) and its rate.
struct WavAudio {
    int sampleRate = 0;
    std::vector<float> samples;
};
WavAudio readWav(const QString &path);

// A tensor of a reference file written by the fixture generator: values in ggml order.
struct ReferenceTensor {
    std::vector<std::int64_t> shape;  // ggml order, fastest first
    std::vector<float> values;
};
std::map<std::string, ReferenceTensor> readReferences(const QString &path);

// The fixtures of this area: tests/data/speakermodels/<name>.
QString speakerFixture(const QString &name);

// Largest absolute difference of two equally long arrays (infinity if their lengths differ).
double maxAbsoluteDifference(const std::vector<float> &a, const std::vector<float> &b);
double maxAbsoluteValue(const std::vector<float> &a);

// espeak-ng speech of `text` at 16 kHz (linear resampling of its 22.05 kHz output).
std::vector<float> espeakSpeech(const QString &text, const QString &voice = QStringLiteral("en-us"));

} // namespace sayloom::testing
