#include "assistant/AssistantStyle.h"

using namespace Qt::StringLiterals;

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

const QString AssistantStyle::assessmentsInstruction =
    u"Можно давать обоснованные выводы и оценки, если они прямо опираются на сказанное в записях (по возможности "
    u"подкрепляй их репликами/фактами из контекста). Не выдавай оценку за зафиксированный факт и не домысливай мотивы "
    u"без оснований в тексте. Не оговаривайся, что «не даёшь оценок», — отвечай по существу."_s;

QStringList AssistantStyle::instructionParts() const
{
    QStringList parts;
    if (assessments)
        parts.append(assessmentsInstruction);
    if (length == Length::brief)
        parts.append(u"Отвечай максимально кратко — по сути, в нескольких предложениях, без развёрнутых разборов, если "
                     u"пользователь явно не просит подробностей."_s);
    else if (length == Length::detailed)
        parts.append(u"Отвечай развёрнуто и подробно: разбирай детали и приводи обоснования, не ограничивайся короткой "
                     u"выжимкой."_s);
    if (tone == Tone::direct)
        parts.append(u"Тон — прямой и по делу, без смягчающих оговорок и лишней вежливости."_s);
    else if (tone == Tone::friendly)
        parts.append(u"Тон — дружелюбный и тёплый, но без фамильярности."_s);
    if (language == Language::russian)
        parts.append(u"Отвечай всегда на русском языке, даже если вопрос или записи на другом языке."_s);
    else if (language == Language::english)
        parts.append(u"Always answer in English, even when the question or the transcripts are in Russian."_s);
    const QString trimmedNote = note.trimmed();
    if (!trimmedNote.isEmpty())
        parts.append(trimmedNote);
    return parts;
}

std::optional<QString> AssistantStyle::instructions() const
{
    const QStringList parts = instructionParts();
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(u' ');
}

} // namespace sayloom
