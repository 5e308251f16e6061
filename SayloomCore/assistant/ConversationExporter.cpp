#include "assistant/ConversationExporter.h"

#include "assistant/Conversation.h"
#include "assistant/ExportFileName.h"
#include "foundation/IcuDateText.h"

using namespace Qt::StringLiterals;

namespace sayloom::ConversationExporter {

namespace {

QString turnBlock(const ChatTurn &turn, const QByteArray &locale, const QTimeZone &zone)
{
    const QString time = icuSkeletonText(u"yMMMdjmm"_s, turn.createdAt(), zone, locale);
    const QString text = turn.text().trimmed();
    if (turn.role() == ChatTurn::userRole)
        return u"**Вы** · _"_s + time + u"_\n\n"_s + text;
    QString block = u"**Ассистент** · _"_s + time + u'_';
    if (std::optional<QString> provenance = provenanceLine(turn.provenance()))
        block += u" · _"_s + *provenance + u'_';
    block += u"\n\n"_s + text;
    const QList<SourceRef> sources = turn.sources();
    if (!sources.isEmpty()) {
        block += u"\n\n**Источники:**\n"_s;
        for (const SourceRef &source : sources) {
            block += u"\n- "_s + source.title;
            if (source.date)
                block += u" ("_s + icuSkeletonText(u"yMMMd"_s, *source.date, zone, locale) + u')';
        }
    }
    return block;
}

} // namespace

QString markdown(const Conversation &conversation, const QLocale &locale, const QTimeZone &zone)
{
    const QByteArray localeName = locale.name().toLatin1();
    QString head = u"# "_s + displayTitle(conversation) + u"\n\n"_s;
    if (std::optional<QString> scope = scopeLabel(conversation))
        head += u"- **Контекст:** "_s + *scope + u'\n';
    head += u"- **Создан:** "_s
        + icuStyleText(IcuDateStyle::longStyle, IcuDateStyle::shortStyle, conversation.createdAt(), zone, localeName) + u'\n';
    head += u"- **Обновлён:** "_s
        + icuStyleText(IcuDateStyle::longStyle, IcuDateStyle::shortStyle, conversation.updatedAt(), zone, localeName);
    QStringList blocks{head};
    for (const ChatTurn &turn : conversation.orderedTurns())
        blocks.append(turnBlock(turn, localeName, zone));
    return blocks.join(u"\n\n---\n\n"_s) + u'\n';
}

QString fileName(const Conversation &conversation)
{
    return exportFileName(displayTitle(conversation), conversation.updatedAt(), u".md"_s);
}

QString displayTitle(const Conversation &conversation)
{
    const QString title = conversation.title().trimmed();
    if (title.isEmpty() || title == Conversation::defaultTitle)
        return u"Чат с ассистентом"_s;
    return title;
}

std::optional<QString> scopeLabel(const Conversation &conversation)
{
    const QString title = conversation.scopeTitle().trimmed();
    const bool named = !title.isEmpty();
    return std::visit(
        [&](const auto &scope) -> std::optional<QString> {
            using Case = std::decay_t<decltype(scope)>;
            if constexpr (std::is_same_v<Case, Conversation::Scope::Person>)
                return named ? u"встречи с «"_s + title + u'»' : u"встречи с человеком"_s;
            else if constexpr (std::is_same_v<Case, Conversation::Scope::Meeting>)
                return named ? u"встреча «"_s + title + u'»' : u"одна встреча"_s;
            else if constexpr (std::is_same_v<Case, Conversation::Scope::Project>)
                return named ? u"проект «"_s + title + u'»' : u"проект"_s;
            else if constexpr (std::is_same_v<Case, Conversation::Scope::Day>)
                return named ? u"встречи за "_s + title : u"встречи одного дня"_s;
            else
                return std::nullopt;
        },
        conversation.scope().value);
}

std::optional<QString> provenanceLine(const std::optional<ChatProvenance> &provenance)
{
    if (!provenance)
        return std::nullopt;
    QStringList parts{provenance->backendLabel()};
    if (!provenance->model.isEmpty())
        parts.append(provenance->model);
    parts.append(provenance->modeLabel());
    return parts.join(u" · "_s);
}

} // namespace sayloom::ConversationExporter
