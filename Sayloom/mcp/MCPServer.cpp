#include "mcp/MCPServer.h"

#include "records/Speaker.h"
#include "settings/AppSettings.h"

#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace sayloom::MCPServer {
namespace {

constexpr int parseErrorCode = -32700;
constexpr int invalidRequestCode = -32600;
constexpr int unknownMethodCode = -32601;
constexpr int invalidParamsCode = -32602;

// The reply for a value that could not be written, ready-made in the same form.
const QString serialisationFailure = QString::fromUtf8(R"({"error":{"code":-32603,"message":"ошибка сериализации"},"id":null,"jsonrpc":"2.0"})");

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString fromUtf8(const std::string &text)
{
    return QString::fromStdString(text);
}

Json successResponse(const Json &id, Json result)
{
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

const QString &instructionsHead()
{
    static const QString head =
        u"Архив звонков Sayloom: расшифровки встреч, участники, проекты. У каждой встречи в get_meeting и list_meetings "
        u"есть поле link — https-ссылка, которая открывает встречу прямо в приложении Sayloom (через короткую "
        u"страницу-переадресацию), и поле appLink — та же ссылка напрямую ("_s
        + u"sayloom://meeting"_s
        + u"/<id встречи>), она работает в терминале и в заметках, но в чатах обычно не кликается. Когда отвечаешь "
          u"пользователю про конкретную встречу, давай ссылку link. Идущий звонок — не встреча архива: list_meetings "
          u"отдаёт его отдельным полем liveRecording (начало, приложение, сколько идёт; текста нет до конца записи и "
          u"обработки). У встречи, чья расшифровка ещё не готова, есть поле pipeline с местом в очереди: пустой "
          u"транскрипт там значит «ещё не готово», а не «разговора не было»."_s;
    return head;
}

Json initializeResult(const Json &request, const LineContext &context)
{
    std::optional<QString> requested;
    const auto params = request.find("params");
    if (params != request.end() && params->is_object()) {
        const auto version = params->find("protocolVersion");
        if (version != params->end() && version->is_string())
            requested = fromUtf8(version->get<std::string>());
    }
    const QString version = requested && supportedProtocolVersions().contains(*requested)
                                ? *requested
                                : QString::fromLatin1(fallbackProtocolVersion);
    return Json{{"protocolVersion", utf8(version)},
                {"capabilities", {{"tools", {{"listChanged", false}}}}},
                {"serverInfo", {{"name", serverName}, {"version", utf8(context.serverVersion)}}},
                {"instructions", utf8(instructions())}};
}

bool isErrorText(const QString &text)
{
    const std::optional<Json> value = parse(text);
    return value && value->is_object() && value->contains("error");
}

bool isControlOrNewline(char32_t scalar)
{
    const QChar::Category category = QChar::category(scalar);
    return category == QChar::Other_Control || scalar == 0x2028 || scalar == 0x2029 || scalar == 0x85;
}

} // namespace

const QSet<QString> &supportedProtocolVersions()
{
    static const QSet<QString> versions{u"2024-11-05"_s, u"2025-03-26"_s, u"2025-06-18"_s};
    return versions;
}

std::optional<Json> parse(const QString &text)
{
    Json value = Json::parse(utf8(text), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<QString> compactText(const Json &value)
{
    try {
        return fromUtf8(value.dump(-1, ' ', false, Json::error_handler_t::strict));
    } catch (const Json::exception &) {
        return std::nullopt;
    }
}

QString serialise(const Json &reply)
{
    return compactText(reply).value_or(serialisationFailure);
}

Json errorResponse(const Json &id, int code, const QString &message)
{
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", utf8(message)}}}};
}

std::optional<Json> requestID(const Json &request)
{
    if (!request.is_object())
        return std::nullopt;
    const auto id = request.find("id");
    if (id == request.end() || id->is_null() || id->is_boolean())
        return std::nullopt;
    if (id->is_number() || id->is_string())
        return *id;
    return std::nullopt;
}

std::optional<QString> replyToLine(const QString &line, const LineContext &context)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const std::optional<Json> value = parse(trimmed);
    if (!value)
        return serialise(errorResponse(nullptr, parseErrorCode, u"не удалось разобрать JSON"_s));
    if (value->is_array()) {
        if (value->empty())
            return serialise(errorResponse(nullptr, invalidRequestCode, u"пустой батч"_s));
        Json replies = Json::array();
        for (const Json &element : *value) {
            if (!element.is_object()) {
                replies.push_back(errorResponse(nullptr, invalidRequestCode, u"элемент батча не является объектом"_s));
                continue;
            }
            if (std::optional<Json> reply = replyToRequest(element, context))
                replies.push_back(std::move(*reply));
        }
        if (replies.empty())
            return std::nullopt;
        return serialise(replies);
    }
    if (value->is_object()) {
        if (std::optional<Json> reply = replyToRequest(*value, context))
            return serialise(*reply);
        return std::nullopt;
    }
    return serialise(errorResponse(nullptr, invalidRequestCode, u"сообщение не является объектом JSON-RPC"_s));
}

std::optional<Json> replyToRequest(const Json &request, const LineContext &context)
{
    const std::optional<Json> id = requestID(request);
    if (!id)
        return std::nullopt;
    const auto methodMember = request.find("method");
    if (methodMember == request.end() || !methodMember->is_string() || methodMember->get<std::string>().empty())
        return errorResponse(*id, invalidRequestCode, u"нет поля method"_s);
    const std::string method = methodMember->get<std::string>();
    if (method == "initialize")
        return successResponse(*id, initializeResult(request, context));
    if (method == "ping")
        return successResponse(*id, Json::object());
    if (method == "tools/list")
        return successResponse(*id, Json{{"tools", context.tools}});
    if (method == "tools/call") {
        if (context.gate) {
            if (const std::optional<Refusal> refusal = context.gate())
                return errorResponse(*id, refusal->code, refusal->message);
        }
        return callTool(*id, request, context);
    }
    return errorResponse(*id, unknownMethodCode, u"неизвестный метод: "_s + fromUtf8(method));
}

Json callTool(const Json &id, const Json &request, const LineContext &context)
{
    static const Json noParams = Json::object();
    const auto paramsMember = request.find("params");
    const Json &params = paramsMember != request.end() && paramsMember->is_object() ? *paramsMember : noParams;
    const auto nameMember = params.find("name");
    if (nameMember == params.end() || !nameMember->is_string() || nameMember->get<std::string>().empty())
        return errorResponse(id, invalidParamsCode, u"нужно имя инструмента (params.name)"_s);
    const std::string name = nameMember->get<std::string>();
    bool offered = false;
    if (context.tools.is_array()) {
        for (const Json &tool : context.tools) {
            const auto toolName = tool.find("name");
            if (toolName != tool.end() && toolName->is_string() && toolName->get<std::string>() == name) {
                offered = true;
                break;
            }
        }
    }
    if (!offered)
        return errorResponse(id, invalidParamsCode, u"инструмент недоступен: "_s + fromUtf8(name));
    QString arguments = u"{}"_s;
    const auto argumentsMember = params.find("arguments");
    if (argumentsMember != params.end() && argumentsMember->is_object())
        arguments = compactText(*argumentsMember).value_or(u"{}"_s);
    const QString text = context.runTool ? context.runTool(fromUtf8(name), arguments) : QString();
    return successResponse(id, Json{{"content", Json::array({Json{{"type", "text"}, {"text", utf8(text)}}})},
                                    {"isError", isErrorText(text)}});
}

std::optional<QString> refuseLine(const QString &line, int code, const QString &message)
{
    const std::optional<Json> value = parse(line);
    if (!value)
        return serialise(errorResponse(nullptr, parseErrorCode, u"не удалось разобрать JSON"_s));
    if (value->is_array()) {
        Json replies = Json::array();
        for (const Json &element : *value) {
            if (!element.is_object())
                continue;
            if (const std::optional<Json> id = requestID(element))
                replies.push_back(errorResponse(*id, code, message));
        }
        if (replies.empty())
            return std::nullopt;
        return serialise(replies);
    }
    if (value->is_object()) {
        if (const std::optional<Json> id = requestID(*value))
            return serialise(errorResponse(*id, code, message));
    }
    return std::nullopt;
}

std::optional<QString> declaredClientName(const QString &line)
{
    const std::optional<Json> value = parse(line);
    if (!value || !value->is_object())
        return std::nullopt;
    const auto method = value->find("method");
    if (method == value->end() || !method->is_string() || method->get<std::string>() != "initialize")
        return std::nullopt;
    const auto params = value->find("params");
    if (params == value->end() || !params->is_object())
        return std::nullopt;
    const auto clientInfo = params->find("clientInfo");
    if (clientInfo == params->end() || !clientInfo->is_object())
        return std::nullopt;
    const auto name = clientInfo->find("name");
    if (name == clientInfo->end() || !name->is_string())
        return std::nullopt;
    QString joined = fromUtf8(name->get<std::string>());
    const auto version = clientInfo->find("version");
    if (version != clientInfo->end() && version->is_string())
        joined += u' ' + fromUtf8(version->get<std::string>());

    QString kept;
    for (const char32_t scalar : joined.toUcs4()) {
        if (!isControlOrNewline(scalar))
            kept += QString::fromUcs4(&scalar, 1);
    }
    kept = kept.trimmed();
    if (kept.isEmpty())
        return std::nullopt;
    const QList<uint> scalars = kept.toUcs4();
    if (scalars.size() > 160)
        kept = QString::fromUcs4(reinterpret_cast<const char32_t *>(scalars.constData()), 160);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, kept);
    int count = 0;
    qsizetype end = kept.size();
    for (qsizetype position = graphemes.toNextBoundary(); position >= 0; position = graphemes.toNextBoundary()) {
        if (++count == 80) {
            end = position;
            break;
        }
    }
    return kept.left(end);
}

QString languageNote(const QString &language)
{
    QString note =
        u"Даты: поля date, startedAt, lastMet, firstMeeting и т. п. — для показа человеку; рядом с каждым таким полем "
        u"лежит то же время в ISO 8601 с суффиксом ISO (dateISO, startedAtISO…) — считай по нему. Смещение в этих "
        u"ISO-строках — пояс пользователя (его название — поле timeZone в archive_stats); фильтры дат from/to в "
        u"list_meetings, archive_stats, list_people и поиске — ГГГГ-ММ-ДД в этом поясе (у get_transcript_window from/to "
        u"— время от начала встречи). Владелец архива — тот, с кем ты говоришь. Как он подписан в участниках и "
        u"расшифровках, говорит поле owner в archive_stats, list_meetings и get_meeting (это его подпись вообще, а не "
        u"признак участия во встрече; нет поля — приложение владельца ещё не знает); о его встречах говори «вы», не "
        u"называй его в третьем лице. В list_attachments и read_attachment поле owner значит другое — чьё это вложение "
        u"(meeting или project). В export_meeting_markdown он подписан «"_s;
    note += Speaker::ownerAlias;
    note += u"», в get_participation помечен isOwner. Имена вида «"_s;
    note += Speaker::placeholderLabel;
    note += u" N» — голоса, которые приложение не узнало: это не имя человека, и одна и та же такая метка в разных "
            u"встречах не значит одного и того же человека. "_s;
    if (language == u"en"_s) {
        note += u"Расшифровки в основном на английском (распознаны автоматически, термины бывают искажены) — ищи "
                u"английскими словами, даже если вопрос задан на другом языке."_s;
    } else if (language == u"ru"_s) {
        note += u"Расшифровки и саммари в основном на русском (распознаны автоматически, термины бывают искажены) — "
                u"ищи русскими словами, даже если вопрос задан на другом языке; англоязычный термин пробуй и латиницей, "
                u"и так, как он слышится по-русски (Jira — «джира»)."_s;
    } else {
        note += u"Язык расшифровок определяется автоматически и может различаться от встречи к встрече (распознаны "
                u"автоматически, термины бывают искажены) — ищи словами того языка, на котором говорили, даже если "
                u"вопрос задан на другом; в русской речи англоязычный термин пробуй и латиницей, и так, как он "
                u"слышится по-русски (Jira — «джира»)."_s;
    }
    return note;
}

QString instructions()
{
    QString text = instructionsHead() + u' ' + languageNote(AppSettings::language());
    if (AppSettings::mcpServerLiveTranscript())
        text += u" Если у идущего звонка идёт живая расшифровка, её черновик отдаёт get_live_transcript (подписи без "
                u"узнавания по голосу; после звонка его заменит чистовая расшифровка). Запустить живую расшифровку "
                u"может только сам пользователь — в Настройках Sayloom, в карточке встречи или в окне расшифровки."_s;
    return text;
}

} // namespace sayloom::MCPServer
