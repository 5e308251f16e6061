#include "mcp/MCPClientSnippets.h"

#include <QFileInfo>
#include <QStringList>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace sayloom::MCPClientSnippets {

const QList<Client> &allClients()
{
    static const QList<Client> clients{Client::claudeCode, Client::claudeDesktop, Client::codex, Client::cursor, Client::opencode};
    return clients;
}

QString title(Client client)
{
    switch (client) {
    case Client::claudeCode:
        return u"Claude Code"_s;
    case Client::claudeDesktop:
        return u"Claude Desktop"_s;
    case Client::codex:
        return u"Codex"_s;
    case Client::cursor:
        return u"Cursor"_s;
    case Client::opencode:
        break;
    }
    return u"opencode"_s;
}

QString instruction(Client client)
{
    switch (client) {
    case Client::claudeCode:
        return u"Выполните эту команду в терминале — у Claude Code нет окна для локальных серверов."_s;
    case Client::claudeDesktop:
        return u"Добавьте в ~/.config/Claude/claude_desktop_config.json (в приложении: Настройки → Developer → Edit Config). "
               u"Не заменяйте файл целиком."_s;
    case Client::codex:
        return u"Добавьте в конец ~/.codex/config.toml"_s;
    case Client::cursor:
        return u"Добавьте в ~/.cursor/mcp.json (или .cursor/mcp.json в корне проекта), не заменяя файл целиком."_s;
    case Client::opencode:
        break;
    }
    return u"Добавьте в ~/.config/opencode/opencode.json, не заменяя файл целиком. Ключ верхнего уровня — «mcp»."_s;
}

QString copyLabel(Client client)
{
    return client == Client::claudeCode ? u"Скопировать команду"_s : u"Скопировать блок настроек"_s;
}

QString closingHint(Client client)
{
    switch (client) {
    case Client::claudeCode:
        return u"Проверить: claude mcp list → sayloom … ✔ Connected. Конфиг читается при старте сессии, поэтому уже открытая "
               u"сессия сервер не подхватит — откройте новую."_s;
    case Client::codex:
        return u"После правки файла перезапустите клиента. Чтобы временно отключить сервер, не удаляя запись, добавьте в этот "
               u"же раздел enabled = false."_s;
    case Client::claudeDesktop:
    case Client::cursor:
    case Client::opencode:
        break;
    }
    return u"После правки файла перезапустите клиента."_s;
}

QString executablePath()
{
    const QString path = QFileInfo(u"/proc/self/exe"_s).canonicalFilePath();
    return path.isEmpty() ? u"/usr/bin/sayloom"_s : path;
}

QString shellQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'\'', u"'\\''"_s);
    return u'\'' + quoted + u'\'';
}

QString setupSnippet(const QString &executablePath, Client client)
{
    using Json = nlohmann::json;
    const std::string path = executablePath.toStdString();
    Json form;
    switch (client) {
    case Client::claudeCode:
        return u"claude mcp add sayloom -s user -- "_s + shellQuoted(executablePath) + u" --mcp-server"_s;
    case Client::codex: {
        QString escaped = executablePath;
        escaped.replace(u'\\', u"\\\\"_s);
        escaped.replace(u'"', u"\\\""_s);
        return u"[mcp_servers.sayloom]\ncommand = \""_s + escaped + u"\"\nargs = [\"--mcp-server\"]"_s;
    }
    case Client::claudeDesktop:
    case Client::cursor:
        form = Json{{"mcpServers", {{"sayloom", {{"command", path}, {"args", Json::array({"--mcp-server"})}}}}}};
        break;
    case Client::opencode:
        form = Json{{"mcp", {{"sayloom", {{"type", "local"}, {"command", Json::array({path, "--mcp-server"})}, {"enabled", true}}}}}};
        break;
    }
    try {
        return QString::fromStdString(form.dump(2, ' ', false, Json::error_handler_t::strict));
    } catch (const Json::exception &) {
        return QString();
    }
}

QStringList notes()
{
    return {u"Локальный сервер НЕ появляется ни в «Add custom connector» (там нужен https-адрес), ни в каталоге готовых "
            u"коннекторов — они только для удалённых сервисов. Подключение всегда идёт через файл настроек клиента или его "
            u"командную строку."_s,
            u"Клиент запускает MCP-серверы при СВОЁМ старте: если Sayloom в тот момент был закрыт, сервер будет помечен "
            u"недоступным до перезапуска клиента, а не приложения. Удобно включить автозапуск Sayloom в разделе «Запись» "
            u"(«Автостарт → Запускать при входе в систему»)."_s};
}

} // namespace sayloom::MCPClientSnippets
