#pragma once

#include <QString>
#include <QStringView>

#include <array>

namespace sayloom {

class Speaker;

// Which colour a voice, a bar or a marker is drawn in, named rather than given as a value: the
// widgets turn it into a real colour for the appearance in force (light or dark).
struct SpeakerColor {
    enum class Kind {
        palette,       // `SpeakerPalette::colors`, index 0 ... 31
        categorical,   // `SpeakerPalette::categorical`, index 0 ... 9
        neutral,       // `SpeakerPalette::neutral`, index 0 ... 3
        secondary,     // the system's secondary text colour
    };
    Kind kind = Kind::secondary;
    int index = 0;

    static SpeakerColor palette(int index) { return {Kind::palette, index}; }
    static SpeakerColor secondary() { return {Kind::secondary, 0}; }
    bool operator==(const SpeakerColor &) const = default;
};

// The shared colour rules of people, voices and projects.
namespace SpeakerPalette {

inline constexpr int count = 32;

// Hue, saturation and brightness (0 ... 1) in the light and in the dark appearance.
struct Shade {
    double hue = 0;
    double saturation = 0;
    double lightBrightness = 0;
    double darkBrightness = 0;
};

// Colour i of the 32 person colours: hue i / 32, saturation 0.62, brightness 0.85 in both
// appearances.
Shade colorShade(int index);
inline constexpr std::array<Shade, 10> categorical = {{
    {0.0, 0.70, 0.80, 0.88}, {0.075, 0.85, 0.76, 0.94}, {0.12, 0.95, 0.64, 0.86}, {0.20, 0.80, 0.54, 0.78},
    {0.33, 0.70, 0.54, 0.74}, {0.55, 0.85, 0.70, 0.90}, {0.62, 0.68, 0.84, 0.95}, {0.70, 0.55, 0.78, 0.92},
    {0.79, 0.55, 0.70, 0.86}, {0.90, 0.65, 0.78, 0.92},
}};
inline constexpr std::array<Shade, 4> neutral = {{
    {0.58, 0.28, 0.56, 0.72}, {0.08, 0.30, 0.56, 0.72}, {0.33, 0.26, 0.50, 0.68}, {0.78, 0.26, 0.58, 0.74},
}};

// The speaker's index into the 32 colours (the meeting colour assignment's own rule).
int paletteIndex(const Speaker &speaker);
// Up to two upper-cased user-perceived characters of a name: the first of the first word and,
// when the second word begins with a letter, the first of the second word; "?" without words.
// Words are split at the space character.
QString initials(QStringView name);
QString initials(const Speaker &speaker);

} // namespace SpeakerPalette

} // namespace sayloom
