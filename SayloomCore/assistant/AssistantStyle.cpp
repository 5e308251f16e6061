#include "assistant/AssistantStyle.h"

namespace sayloom {

QString AssistantStyle::rawValue(Length value)
{
    switch (value) {
    case Length::autoLength:
        return QStringLiteral("auto");
    case Length::brief:
        return QStringLiteral("brief");
    case Length::detailed:
        return QStringLiteral("detailed");
    }
    return {};
}

QString AssistantStyle::rawValue(Tone value)
{
    switch (value) {
    case Tone::neutral:
        return QStringLiteral("neutral");
    case Tone::direct:
        return QStringLiteral("direct");
    case Tone::friendly:
        return QStringLiteral("friendly");
    }
    return {};
}

QString AssistantStyle::rawValue(Language value)
{
    switch (value) {
    case Language::autoLanguage:
        return QStringLiteral("auto");
    case Language::russian:
        return QStringLiteral("russian");
    case Language::english:
        return QStringLiteral("english");
    }
    return {};
}

namespace {

template <typename Enumeration, size_t N>
std::optional<Enumeration> match(QStringView text, const Enumeration (&cases)[N])
{
    for (Enumeration value : cases) {
        if (AssistantStyle::rawValue(value) == text)
            return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<AssistantStyle::Length> AssistantStyle::lengthFromRawValue(QStringView text)
{
    static constexpr Length cases[] = {Length::autoLength, Length::brief, Length::detailed};
    return match(text, cases);
}

std::optional<AssistantStyle::Tone> AssistantStyle::toneFromRawValue(QStringView text)
{
    static constexpr Tone cases[] = {Tone::neutral, Tone::direct, Tone::friendly};
    return match(text, cases);
}

std::optional<AssistantStyle::Language> AssistantStyle::languageFromRawValue(QStringView text)
{
    static constexpr Language cases[] = {Language::autoLanguage, Language::russian, Language::english};
    return match(text, cases);
}

} // namespace sayloom
