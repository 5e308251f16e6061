#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace sayloom {

// The user's style for the assistant's answers.
struct AssistantStyle {
    enum class Length { autoLength, brief, detailed };
    enum class Tone { neutral, direct, friendly };
    enum class Language { autoLanguage, russian, english };

    bool assessments = true; // whether the assistant may give its own assessments
    Length length = Length::autoLength;
    Tone tone = Tone::neutral;
    Language language = Language::autoLanguage;
    QString note; // a free note from the user

    bool operator==(const AssistantStyle &) const = default;

    // Raw values: "auto", "brief", "detailed"; "neutral", "direct", "friendly"; "auto",
    // "russian", "english". From text: an exact match, none for anything else.
    static QString rawValue(Length value);
    static QString rawValue(Tone value);
    static QString rawValue(Language value);
    static std::optional<Length> lengthFromRawValue(QStringView text);
    static std::optional<Tone> toneFromRawValue(QStringView text);
    static std::optional<Language> languageFromRawValue(QStringView text);

    // The instruction texts this style adds to the model's system prompt, in a fixed order:
    // assessments, length, tone, language, the user's trimmed note. Choices at their first case
    // add nothing.
    QStringList instructionParts() const;
    // The parts joined by single spaces; none when there are none.
    std::optional<QString> instructions() const;
    static const QString assessmentsInstruction;
};

} // namespace sayloom
