#pragma once

namespace sayloom::HybridRelabel {

// When speech is moved between speakers in the hybrid diarization. Every member has its built-in
// default; a designated initialiser changes only the members it names.
struct Policy {
    double cover = 0.6;
    float margin = 0.05f;
    float secondaryMergeThreshold = 0.4f;
    double minOwnRemainder = 1.0;

    bool operator==(const Policy &) const = default;
};

} // namespace sayloom::HybridRelabel
