#include "llm/LLMCorrectionService.h"

#include <memory>

#include "llm/CLIChatRunner.h"
#include "llm/LLMHttp.h"
#include "llm/LLMText.h"
#include "llm/Wakeup.h"
#include "settings/LanguageModelSettings.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>

#include <stop_token>

using namespace Qt::StringLiterals;

namespace sayloom {

using LLMError = LLMCorrectionService::LLMError;

// ---- errors ----

LLMError::LLMError(Case kind, QString description, int status, QString body, QString detail)
    : Error(std::move(description)), m_case(kind), m_status(status), m_body(std::move(body)), m_detail(std::move(detail))
{
}

LLMError LLMError::network(const QString &message)
{
    return LLMError(Case::network, u"Сетевая ошибка: "_s + message, 0, {}, message);
}

LLMError LLMError::server(int status, const QString &body)
{
    return LLMError(Case::server, serverMessage(status, body), status, body, {});
}

LLMError LLMError::cli(const QString &message)
{
    return LLMError(Case::cli, u"Ошибка CLI: "_s + redactSecrets(message).left(300), 0, {}, message);
}

LLMError LLMError::badResponse()
{
    return LLMError(Case::badResponse, u"Не удалось разобрать ответ модели."_s, 0, {}, {});
}

LLMError LLMError::toolMarkupLeak()
{
    return LLMError(Case::toolMarkupLeak, u"Модель вернула вызов инструмента текстом, а не структурированным вызовом."_s,
                    0, {}, {});
}

QString LLMError::redactSecrets(const QString &text)
{
    static const QRegularExpression bearer(u"bearer\\s+[A-Za-z0-9._\\-]+"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression secretKey(u"sk-[A-Za-z0-9._\\-]{6,}"_s);
    QString masked = text;
    masked.replace(bearer, u"Bearer ***"_s);
    masked.replace(secretKey, u"sk-***"_s);
    return masked;
}

std::optional<QString> LLMError::providerMessage(const QString &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue error = object.value(u"error"_s);
    auto nonEmptyText = [](const QJsonValue &value) -> std::optional<QString> {
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
        return std::nullopt;
    };
    if (error.isObject()) {
        if (auto message = nonEmptyText(error.toObject().value(u"message"_s)))
            return message;
    }
    if (auto message = nonEmptyText(object.value(u"message"_s)))
        return message;
    return nonEmptyText(error);
}

QString LLMError::serverMessage(int status, const QString &body)
{
    std::optional<QString> provider = providerMessage(body);
    if (provider)
        provider = redactSecrets(*provider);
    QString text;
    if (status == 401 || status == 403)
        text = u"LLM-провайдер отклонил запрос — проверьте ключ API и доступ к модели в настройках."_s;
    else if (status == 402)
        text = u"Недостаточно средств на счёте LLM-провайдера — пополните баланс."_s;
    else if (status == 429)
        text = u"Слишком много запросов или закончилась квота — подождите и попробуйте снова."_s;
    else if (provider)
        return u"Сервер вернул ошибку "_s + QString::number(status) + u": "_s + provider->left(200);
    else
        return u"Сервер вернул ошибку "_s + QString::number(status) + u'.';
    if (provider)
        text += u" (сервер: "_s + *provider + u')';
    return text;
}

// ---- configuration ----

std::optional<QString> LLMCorrectionService::Config::bearerKey() const
{
    if (apiKey && !apiKey->isEmpty())
        return apiKey;
    return std::nullopt;
}

void LLMCorrectionService::Config::requireSafeKeyTransport() const
{
    if (bearerKey() && baseURL.scheme().compare(u"http"_s, Qt::CaseInsensitive) == 0
        && AppSettings::isExternalEndpoint(baseURL.toString()))
        throw ConfigurationError::insecureKeyTransport(baseURL.host());
}

// ---- HTTP ----

namespace LLMHttp {

QJsonObject replyMessage(const Response &response)
{
    if (response.status < 200 || response.status > 299)
        throw LLMError::server(response.status, LLMText::decodeUtf8(response.body));
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    const QJsonArray choices = document.object().value(u"choices"_s).toArray();
    if (!document.isObject() || choices.isEmpty() || !choices.first().isObject())
        throw LLMError::badResponse();
    const QJsonValue message = choices.first().toObject().value(u"message"_s);
    if (!message.isObject())
        throw LLMError::badResponse();
    return message.toObject();
}

std::exception_ptr transportFailure(QNetworkReply::NetworkError code, const QString &description, bool cancelled)
{
    if (cancelled)
        return std::make_exception_ptr(CancellationError());
    QString text;
    switch (code) {
    case QNetworkReply::OperationCanceledError: // the transfer time-out aborts the request
    case QNetworkReply::TimeoutError:
        text = u"сервер не ответил вовремя."_s;
        break;
    case QNetworkReply::ConnectionRefusedError:
        text = u"сервер отклонил соединение."_s;
        break;
    case QNetworkReply::HostNotFoundError:
        text = u"сервер не найден."_s;
        break;
    case QNetworkReply::RemoteHostClosedError:
        text = u"сервер закрыл соединение."_s;
        break;
    case QNetworkReply::SslHandshakeFailedError:
        text = u"не удалось установить защищённое соединение."_s;
        break;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        text = u"нет подключения к сети."_s;
        break;
    case QNetworkReply::InsecureRedirectError:
        text = u"сервер перенаправил запрос на другой адрес; запрос туда не отправлен."_s;
        break;
    case QNetworkReply::TooManyRedirectsError:
        text = u"слишком много перенаправлений."_s;
        break;
    default:
        text = description;
        break;
    }
    return std::make_exception_ptr(LLMError::network(text));
}

QCoro::Task<Response> send(QNetworkRequest request, std::optional<QByteArray> body, CancellationToken token)
{
    token.throwIfCancelled();
    // The frame may end inside the reply's own signal (the await resumes there): the client and its
    // reply go with the next turn of the event loop, never while the reply is still emitting.
    const std::unique_ptr<QNetworkAccessManager, LaterDeletion> client(new QNetworkAccessManager);
    QNetworkReply *reply = body ? client->post(request, *body) : client->get(request);
    {
        auto abortOnCancel = [reply] { QMetaObject::invokeMethod(reply, [reply] { reply->abort(); }, Qt::QueuedConnection); };
        std::stop_callback stopper(token.stopToken(), abortOnCancel);
        if (!reply->isFinished())
            co_await reply;
    }
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An answer that is not HTTP at all.
    if (!token.isCancelled() && !statusValue.isValid() && error == QNetworkReply::NoError)
        throw LLMError::badResponse();
    if (token.isCancelled() || error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError
        || !statusValue.isValid())
        std::rethrow_exception(transportFailure(error, reply->errorString(), token.isCancelled()));
    Response response{statusValue.toInt(), reply->readAll()};
    // A successful status whose body broke off is a transfer failure, not an answer.
    if (response.status >= 200 && response.status <= 299 && error != QNetworkReply::NoError)
        std::rethrow_exception(transportFailure(error, reply->errorString(), false));
    co_return response;
}

} // namespace LLMHttp

QUrl LLMCorrectionService::completionsURL(const QUrl &base)
{
    QString path = base.path();
    if (path.endsWith(u"chat/completions"_s))
        return base;
    QUrl url = base;
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + u"chat/completions"_s);
    return url;
}

QUrl LLMCorrectionService::modelsURL(const QUrl &base)
{
    QString path = base.path();
    if (path.endsWith(u"/models"_s))
        return base;
    // A base that names the completions endpoint lists its models beside it, not below it.
    if (path.endsWith(u"chat/completions"_s))
        path.chop(QStringLiteral("chat/completions").size());
    if (!path.endsWith(u'/'))
        path += u'/';
    QUrl url = base;
    url.setPath(path + u"models"_s);
    return url;
}

QJsonObject LLMCorrectionService::completionBody(const Messages &messages, const QString &model, bool jsonMode, bool stream)
{
    QJsonArray list;
    for (const Message &message : messages) {
        QJsonObject object;
        for (auto it = message.begin(); it != message.end(); ++it)
            object.insert(it.key(), it.value());
        list.append(object);
    }
    QJsonObject body{{u"model"_s, model}, {u"messages"_s, list}, {u"temperature"_s, 0.2}, {u"stream"_s, stream}};
    if (jsonMode)
        body.insert(u"response_format"_s, QJsonObject{{u"type"_s, u"json_object"_s}});
    return body;
}

QNetworkRequest LLMCorrectionService::completionRequest(const Config &config) const
{
    config.requireSafeKeyTransport();
    QNetworkRequest request(completionsURL(config.baseURL));
    request.setTransferTimeout(static_cast<int>(m_timeouts.request.count()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    if (auto key = config.bearerKey())
        request.setRawHeader("Authorization", "Bearer " + key->toUtf8());
    // A redirect may not carry the key to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

// ---- plain requests ----

QCoro::Task<QString> LLMCorrectionService::chat(Messages messages, Config config, bool jsonMode,
                                                CancellationToken token) const
{
    if (const CLISpec *spec = config.backend.cliSpec()) {
        CLISpec tool = *spec;
        co_return co_await CLIChatRunner::chat(std::move(messages), std::move(tool), m_timeouts.cliSeconds, token);
    }
    QNetworkRequest request = completionRequest(config);
    std::optional<QByteArray> body = QJsonDocument(completionBody(messages, config.model, jsonMode, false))
                                         .toJson(QJsonDocument::Compact);
    const LLMHttp::Response response = co_await LLMHttp::send(std::move(request), std::move(body), token);
    const QJsonValue content = LLMHttp::replyMessage(response).value(u"content"_s);
    if (!content.isString())
        throw LLMError::badResponse();
    co_return content.toString();
}

QCoro::Task<std::pair<QString, bool>> LLMCorrectionService::chatJSON(Messages messages, Config config,
                                                                     CancellationToken token) const
{
    try {
        QString text = co_await chat(messages, config, true, token);
        std::pair<QString, bool> result(std::move(text), false);
        co_return result;
    } catch (const LLMError &error) {
        if (error.kind() != LLMError::Case::server)
            throw;
    }
    // The server refused the request in JSON-object mode: once more without it.
    QString text = co_await chat(std::move(messages), std::move(config), false, token);
    std::pair<QString, bool> result(std::move(text), true);
    co_return result;
}

QCoro::Task<QString> LLMCorrectionService::completeJSON(QString system, QString user, Config config,
                                                        CancellationToken token) const
{
    Messages messages{{{u"role"_s, u"system"_s}, {u"content"_s, system}}, {{u"role"_s, u"user"_s}, {u"content"_s, user}}};
    const auto result = co_await chatJSON(std::move(messages), std::move(config), token);
    co_return result.first;
}

// ---- streaming ----

LLMCorrectionService::StreamEvent LLMCorrectionService::parseStreamLine(QStringView line)
{
    if (!line.startsWith(u"data:"))
        return {};
    const QString rest = LLMText::trimmedHorizontally(line.mid(5));
    if (rest == u"[DONE]")
        return {StreamEvent::Kind::done, {}};
    const QJsonDocument document = QJsonDocument::fromJson(rest.toUtf8());
    const QJsonArray choices = document.object().value(u"choices"_s).toArray();
    if (!document.isObject() || choices.isEmpty() || !choices.first().isObject())
        return {};
    const QJsonValue delta = choices.first().toObject().value(u"delta"_s);
    const QJsonValue content = delta.toObject().value(u"content"_s);
    if (!delta.isObject() || !content.isString() || content.toString().isEmpty())
        return {};
    return {StreamEvent::Kind::delta, content.toString()};
}

QCoro::Task<QString> LLMCorrectionService::stream(Messages messages, Config config, PartialText onPartial,
                                                  CancellationToken token) const
{
    if (const CLISpec *spec = config.backend.cliSpec()) {
        if (!supportsStreaming(spec->kind))
            throw LLMError::cli(u"CLI-движок не поддерживает потоковый ответ"_s);
        CLISpec tool = *spec;
        co_return co_await CLIChatRunner::chatStreaming(std::move(messages), std::move(tool), std::move(onPartial),
                                                        m_timeouts.cliSeconds, token);
    }
    QNetworkRequest request = completionRequest(config);
    request.setRawHeader("Accept", "text/event-stream");
    const QByteArray body = QJsonDocument(completionBody(messages, config.model, false, true)).toJson(QJsonDocument::Compact);
    token.throwIfCancelled();

    Wakeup wakeup;
    const std::unique_ptr<QNetworkAccessManager, LLMHttp::LaterDeletion> client(new QNetworkAccessManager);
    QNetworkReply *reply = client->post(request, body);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&wakeup] { wakeup.wake(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&wakeup] { wakeup.wake(); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [&wakeup] { wakeup.wake(); });
    auto abortOnCancel = [reply] { QMetaObject::invokeMethod(reply, [reply] { reply->abort(); }, Qt::QueuedConnection); };
    std::stop_callback stopper(token.stopToken(), abortOnCancel);

    // The head: a status, or a failure before any.
    while (!reply->isFinished() && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_await wakeup.wait();
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!token.isCancelled() && !statusValue.isValid() && reply->error() == QNetworkReply::NoError)
        throw LLMError::badResponse();
    if (token.isCancelled() || !statusValue.isValid() || reply->error() == QNetworkReply::InsecureRedirectError
        || reply->error() == QNetworkReply::TooManyRedirectsError)
        std::rethrow_exception(LLMHttp::transportFailure(reply->error(), reply->errorString(), token.isCancelled()));
    const int status = statusValue.toInt();
    const bool failed = status < 200 || status > 299;

    // The body line by line as it arrives.
    QByteArray pending;
    QList<QByteArray> lines;
    auto pull = [&] {
        pending += reply->readAll();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            QByteArray line = pending.left(end);
            if (line.endsWith('\r'))
                line.chop(1);
            lines.append(line);
            pending.remove(0, end + 1);
        }
        if (reply->isFinished() && !pending.isEmpty()) {
            lines.append(pending);
            pending.clear();
        }
    };

    QString collected;
    bool done = false;
    while (!done) {
        if (token.isCancelled())
            throw CancellationError();
        pull();
        if (lines.isEmpty()) {
            if (reply->isFinished())
                break;
            co_await wakeup.wait();
            continue;
        }
        const QString line = LLMText::decodeUtf8(lines.takeFirst());
        if (failed) {
            collected += line;
            if (collected.size() >= 401)
                break;
            continue;
        }
        const StreamEvent event = parseStreamLine(line);
        if (event.kind == StreamEvent::Kind::done) {
            done = true;
        } else if (event.kind == StreamEvent::Kind::delta) {
            collected += event.text;
            if (onPartial) {
                QString partial = collected;
                co_await onPartial(std::move(partial));
            }
        }
    }
    if (failed) {
        reply->abort();
        throw LLMError::server(status, collected);
    }
    if (!done && reply->error() != QNetworkReply::NoError)
        std::rethrow_exception(LLMHttp::transportFailure(reply->error(), reply->errorString(), token.isCancelled()));
    if (!reply->isFinished())
        reply->abort();
    if (collected.isEmpty())
        throw LLMError::badResponse();
    co_return collected;
}

// ---- connection test ----

QCoro::Task<QString> LLMCorrectionService::testConnection(Config config, CancellationToken token) const
{
    if (const CLISpec *spec = config.backend.cliSpec()) {
        CLISpec tool = *spec;
        Messages messages{{{u"role"_s, u"user"_s}, {u"content"_s, u"Ответь одним словом: ok"_s}}};
        const QString answer = co_await CLIChatRunner::chat(std::move(messages), tool, m_timeouts.cliTestSeconds, token);
        if (answer.trimmed().isEmpty())
            throw LLMError::cli(u"CLI вернул пустой ответ"_s);
        co_return u"CLI отвечает ("_s + displayName(tool.kind) + u')';
    }
    config.requireSafeKeyTransport();
    QNetworkRequest request(modelsURL(config.baseURL));
    request.setTransferTimeout(static_cast<int>(m_timeouts.modelList.count()));
    if (auto key = config.bearerKey())
        request.setRawHeader("Authorization", "Bearer " + key->toUtf8());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    const LLMHttp::Response response = co_await LLMHttp::send(std::move(request), std::nullopt, token);
    if (response.status < 200 || response.status > 299)
        throw LLMError::server(response.status, LLMText::decodeUtf8(response.body));
    co_return u"Соединение установлено"_s;
}

} // namespace sayloom
