#include "mcp/MCPClientIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using Json = nlohmann::json;

const QSet<QString> &shellNames()
{
    static const QSet<QString> names{u"sh"_s, u"bash"_s, u"zsh"_s, u"dash"_s, u"ksh"_s, u"fish"_s, u"tcsh"_s, u"csh"_s};
    return names;
}

const QSet<QString> &interpreterNames()
{
    static const QSet<QString> names{u"node"_s, u"nodejs"_s, u"deno"_s, u"bun"_s, u"ruby"_s, u"perl"_s,
                                     u"php"_s, u"osascript"_s, u"lua"_s, u"java"_s, u"electron"_s};
    return names;
}

const QSet<QString> &inlineCodeOptions()
{
    static const QSet<QString> options{u"-e"_s, u"--eval"_s, u"--print"_s, u"-m"_s, u"-c"_s, u"-jar"_s};
    return options;
}

const QSet<QString> &preloadOptions()
{
    static const QSet<QString> options{u"-r"_s, u"--require"_s, u"--import"_s, u"--loader"_s, u"--experimental-loader"_s,
                                       u"--env-file"_s};
    return options;
}

const QSet<QString> &optionsWithValue()
{
    static const QSet<QString> options{
        u"-r"_s, u"--require"_s, u"--import"_s, u"--loader"_s, u"--experimental-loader"_s, u"--env-file"_s,
        u"-W"_s, u"-X"_s, u"--inspect-port"_s, u"--title"_s, u"-cp"_s, u"-classpath"_s, u"--class-path"_s,
        u"-o"_s, u"--remote-debugging-port"_s, u"--user-data-dir"_s};
    return options;
}

const QSet<QString> &runnerSubcommands()
{
    static const QSet<QString> commands{u"run"_s, u"x"_s, u"exec"_s, u"task"_s};
    return commands;
}

QString lastComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

bool isInterpreterName(const QString &lowered)
{
    return shellNames().contains(lowered) || interpreterNames().contains(lowered) || lowered.startsWith(u"python"_s)
           || lowered.startsWith(u"pypy"_s);
}

bool onlyDigitsAndDots(const QString &name)
{
    for (const QChar c : name) {
        if (!c.isDigit() && c != u'.')
            return false;
    }
    return true;
}

struct ScriptOutcome {
    enum class Kind { script, none, missingDirectory };
    Kind kind = Kind::none;
    QString text;
};

ScriptOutcome resolvedScript(const QString &path, const MCPProcessSnapshot &snapshot)
{
    if (const std::optional<QString> resolved = MCPClientIdentification::resolvePath(path, snapshot.workingDirectory))
        return {ScriptOutcome::Kind::script, *resolved};
    return {ScriptOutcome::Kind::missingDirectory, {}};
}

ScriptOutcome scriptArgument(const MCPProcessSnapshot &snapshot, const QString &kind)
{
    const QStringList &arguments = snapshot.arguments;
    if (arguments.size() < 2)
        return {};
    bool skippedSubcommand = false;
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QString &argument = arguments[index];
        if (inlineCodeOptions().contains(argument)) {
            const QString value = index + 1 < arguments.size() ? arguments[index + 1] : QString();
            if (argument == u"-jar"_s)
                return resolvedScript(value, snapshot);
            return {ScriptOutcome::Kind::script, argument + u' ' + value};
        }
        if (argument == u"--"_s) {
            if (index + 1 >= arguments.size())
                return {};
            return resolvedScript(arguments[index + 1], snapshot);
        }
        if (argument.startsWith(u'-')) {
            if (optionsWithValue().contains(argument)) {
                if (index + 1 >= arguments.size())
                    return {};
                ++index;
            }
            continue;
        }
        if ((kind == u"deno"_s || kind == u"bun"_s) && !skippedSubcommand && runnerSubcommands().contains(argument)) {
            skippedSubcommand = true;
            continue;
        }
        return resolvedScript(argument, snapshot);
    }
    return {};
}

QStringList preloadEntries(const MCPProcessSnapshot &snapshot)
{
    QStringList entries;
    const QStringList &arguments = snapshot.arguments;
    const auto entry = [&](const QString &option, QString value) {
        if (value.startsWith(u'.') || value.startsWith(u'/')) {
            if (const auto resolved = MCPClientIdentification::resolvePath(value, snapshot.workingDirectory))
                value = *resolved;
        }
        entries.append(option + u' ' + value);
    };
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QString &argument = arguments[index];
        if (argument == u"--"_s || !argument.startsWith(u'-') || inlineCodeOptions().contains(argument))
            break;
        if (preloadOptions().contains(argument)) {
            entry(argument, index + 1 < arguments.size() ? arguments[index + 1] : QString());
            ++index;
            continue;
        }
        const qsizetype equals = argument.indexOf(u'=');
        if (equals > 0 && preloadOptions().contains(argument.left(equals))) {
            entry(argument.left(equals), argument.mid(equals + 1));
            continue;
        }
        if (optionsWithValue().contains(argument) && index + 1 < arguments.size())
            ++index;
    }
    return entries;
}

std::optional<QString> readLink(const QString &path)
{
    const QString target = QFile::symLinkTarget(path);
    if (target.isEmpty())
        return std::nullopt;
    return target;
}

} // namespace

std::optional<MCPProcessSnapshot> MCPProcessSnapshot::capture(pid_t pid)
{
    const QString folder = u"/proc/%1/"_s.arg(pid);
    std::optional<QString> path = readLink(folder + u"exe"_s);
    if (!path)
        return std::nullopt;
    if (path->endsWith(u" (deleted)"_s))
        path->chop(10);
    MCPProcessSnapshot snapshot;
    snapshot.pid = pid;
    snapshot.path = *path;
    QFile commandLine(folder + u"cmdline"_s);
    if (commandLine.open(QIODevice::ReadOnly)) {
        QByteArray bytes = commandLine.readAll();
        if (bytes.endsWith('\0'))
            bytes.chop(1);
        if (!bytes.isEmpty()) {
            for (const QByteArray &argument : bytes.split('\0'))
                snapshot.arguments.append(QString::fromUtf8(argument));
        }
    }
    snapshot.workingDirectory = readLink(folder + u"cwd"_s);
    return snapshot;
}

MCPProcessSnapshot MCPProcessSnapshot::placeholder(pid_t pid)
{
    MCPProcessSnapshot snapshot;
    snapshot.pid = pid;
    return snapshot;
}

Json MCPClientIdentity::toJSON() const
{
    Json wrapperList = Json::array();
    for (const QString &wrapper : wrappers)
        wrapperList.push_back(wrapper.toStdString());
    Json value{{"key", key.toStdString()},
               {"displayName", displayName.toStdString()},
               {"executablePath", executablePath.toStdString()},
               {"interactiveInterpreter", interactiveInterpreter},
               {"wrappers", wrapperList}};
    if (script)
        value["script"] = script->toStdString();
    if (teamID)
        value["teamID"] = teamID->toStdString();
    if (signingID)
        value["signingID"] = signingID->toStdString();
    if (preloads) {
        Json list = Json::array();
        for (const QString &entry : *preloads)
            list.push_back(entry.toStdString());
        value["preloads"] = list;
    }
    return value;
}

std::optional<MCPClientIdentity> MCPClientIdentity::fromJSON(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto text = [&](const char *name) -> std::optional<QString> {
        const auto member = value.find(name);
        if (member == value.end() || !member->is_string())
            return std::nullopt;
        return QString::fromStdString(member->get<std::string>());
    };
    const auto textList = [&](const char *name) -> std::optional<QStringList> {
        const auto member = value.find(name);
        if (member == value.end() || !member->is_array())
            return std::nullopt;
        QStringList list;
        for (const Json &element : *member) {
            if (!element.is_string())
                return std::nullopt;
            list.append(QString::fromStdString(element.get<std::string>()));
        }
        return list;
    };
    MCPClientIdentity identity;
    const auto key = text("key");
    const auto displayName = text("displayName");
    const auto executablePath = text("executablePath");
    const auto wrappers = textList("wrappers");
    const auto interactive = value.find("interactiveInterpreter");
    if (!key || !displayName || !executablePath || !wrappers || interactive == value.end() || !interactive->is_boolean())
        return std::nullopt;
    identity.key = *key;
    identity.displayName = *displayName;
    identity.executablePath = *executablePath;
    identity.wrappers = *wrappers;
    identity.interactiveInterpreter = interactive->get<bool>();
    identity.script = text("script");
    identity.teamID = text("teamID");
    identity.signingID = text("signingID");
    identity.preloads = textList("preloads");
    return identity;
}

namespace MCPClientIdentification {

std::optional<QString> wrapperLabel(const MCPProcessSnapshot &snapshot)
{
    const QString name = lastComponent(snapshot.path).toLower();
    if (name == u"env"_s)
        return u"env"_s;
    if (!shellNames().contains(name) || snapshot.arguments.size() < 2)
        return std::nullopt;
    for (qsizetype index = 1; index < snapshot.arguments.size(); ++index) {
        const QString &argument = snapshot.arguments[index];
        if (argument == u"--"_s || !argument.startsWith(u'-'))
            return std::nullopt;
        if (argument.startsWith(u"--"_s) || argument == u"-"_s)
            continue;
        if (argument.mid(1).contains(u'c'))
            return name + u" -c"_s;
    }
    return std::nullopt;
}

Result identify(const QList<MCPProcessSnapshot> &chain)
{
    QStringList wrappers;
    for (qsizetype index = 0; index < chain.size(); ++index) {
        const MCPProcessSnapshot &snapshot = chain[index];
        if (snapshot.pid < 2 || snapshot.path.isEmpty()) {
            if (index == 0)
                return Refusal{Orphaned{}};
            return Refusal{Unresolved{u"обёртка "_s + wrappers.join(u" → "_s) + u" запущена системой"_s}};
        }
        const std::optional<QString> label = wrapperLabel(snapshot);
        if (!label)
            return makeIdentity(snapshot, wrappers);
        wrappers.append(*label);
        if (wrappers.size() == 4)
            return Refusal{Unresolved{u"слишком длинная цепочка обёрток"_s}};
    }
    if (!wrappers.isEmpty())
        return Refusal{Unresolved{u"за обёрткой "_s + wrappers.join(u" → "_s) + u" никого нет"_s}};
    return Refusal{Orphaned{}};
}

std::optional<QString> interpreterKind(const MCPProcessSnapshot &snapshot)
{
    const QStringList candidates{lastComponent(snapshot.path),
                                 snapshot.arguments.isEmpty() ? QString() : lastComponent(snapshot.arguments.first())};
    for (const QString &candidate : candidates) {
        const QString lowered = candidate.toLower();
        if (isInterpreterName(lowered))
            return lowered;
    }
    if (!snapshot.signingID)
        return std::nullopt;
    const QString &signing = *snapshot.signingID;
    if (signing.startsWith(u"com.github.Electron"_s))
        return u"electron"_s;
    if (signing.startsWith(u"org.python.python"_s) || signing.startsWith(u"com.apple.python"_s))
        return u"python"_s;
    static const QSet<QString> named{u"node"_s, u"deno"_s, u"bun"_s, u"ruby"_s, u"perl"_s, u"php"_s, u"python3"_s};
    if (named.contains(signing.toLower()))
        return signing.toLower();
    return std::nullopt;
}

QString stablePath(const QString &path)
{
    QStringList pieces = path.split(u'/');
    const qsizetype cellar = pieces.indexOf(u"Cellar"_s);
    if (cellar >= 0 && cellar + 2 < pieces.size()) {
        pieces[cellar] = u"opt"_s;
        pieces.removeAt(cellar + 2);
        return pieces.join(u'/');
    }
    // "/snap/<name>/<revision>/…": the revision changes with every refresh of the snap.
    if (pieces.size() > 4 && pieces[0].isEmpty() && pieces[1] == u"snap"_s) {
        pieces[3] = u"current"_s;
        return pieces.join(u'/');
    }
    // "…/.nvm/versions/node/<version>/…": one version of node among those nvm keeps.
    for (qsizetype index = 0; index + 4 < pieces.size(); ++index) {
        if (pieces[index] == u".nvm"_s && pieces[index + 1] == u"versions"_s) {
            pieces.removeAt(index + 3);
            return pieces.join(u'/');
        }
    }
    return path;
}

QString programName(const MCPProcessSnapshot &snapshot)
{
    if (snapshot.bundleName && !snapshot.bundleName->isEmpty())
        return *snapshot.bundleName;
    const QString name = lastComponent(snapshot.path);
    if (name.isEmpty() || !onlyDigitsAndDots(name))
        return name;
    if (!snapshot.arguments.isEmpty()) {
        const QString first = lastComponent(snapshot.arguments.first());
        if (!onlyDigitsAndDots(first))
            return first;
    }
    if (snapshot.signingID)
        return *snapshot.signingID;
    return name;
}

std::optional<QString> resolvePath(const QString &path, const std::optional<QString> &workingDirectory)
{
    if (path.startsWith(u'/'))
        return QDir::cleanPath(path);
    if (!workingDirectory || workingDirectory->isEmpty())
        return std::nullopt;
    return QDir::cleanPath(*workingDirectory + u'/' + path);
}

Result makeIdentity(const MCPProcessSnapshot &snapshot, const QStringList &wrappers)
{
    MCPClientIdentity identity;
    const bool signedForm = snapshot.teamID && !snapshot.teamID->isEmpty() && snapshot.signingID && !snapshot.signingID->isEmpty();
    if (signedForm) {
        identity.key = u"sig:"_s + *snapshot.teamID + u':' + *snapshot.signingID;
        identity.teamID = snapshot.teamID;
        identity.signingID = snapshot.signingID;
    } else {
        identity.key = u"path:"_s + stablePath(snapshot.path);
    }
    identity.executablePath = snapshot.path;
    identity.wrappers = wrappers;
    const std::optional<QString> kind = interpreterKind(snapshot);
    if (!kind) {
        identity.displayName = programName(snapshot);
        return identity;
    }
    const QString program = lastComponent(snapshot.path);
    if (snapshot.arguments.isEmpty())
        return Refusal{Unresolved{u"не удалось прочитать аргументы "_s + program}};
    const ScriptOutcome script = scriptArgument(snapshot, *kind);
    if (script.kind == ScriptOutcome::Kind::missingDirectory)
        return Refusal{Unresolved{u"не удалось прочитать рабочий каталог "_s + program}};
    identity.key += u"|script:"_s + (script.kind == ScriptOutcome::Kind::script ? script.text : QString());
    const QStringList preloads = preloadEntries(snapshot);
    if (!preloads.isEmpty()) {
        identity.key += u"|preload:"_s + preloads.join(QChar(0x1F));
        identity.preloads = preloads;
    }
    identity.displayName = *kind == u"electron"_s ? u"Electron"_s : *kind;
    if (script.kind == ScriptOutcome::Kind::script) {
        identity.script = script.text;
        identity.displayName += u" — "_s + (script.text.startsWith(u'/') ? lastComponent(script.text) : script.text.left(60));
        if (!preloads.isEmpty())
            identity.displayName += u" (+ подгрузка кода)"_s;
    } else {
        identity.displayName += u" (без скрипта)"_s;
        identity.interactiveInterpreter = true;
    }
    return identity;
}

} // namespace MCPClientIdentification

} // namespace sayloom
