#include "settings/LanguageModelSettings.h"

#include "foundation/Log.h"
#include "llm/DefaultPrompts.h"
#include "llm/LLMCorrectionService.h"
#include "settings/AppSettings.h"

#include <QUrl>

#include <mutex>

namespace sayloom {
namespace AppSettings {
namespace {

std::mutex g_secretLock;
SecretReader g_secretReader;

QString promptOrBuiltIn(const QString &key, const QString &builtIn)
{
    const std::optional<QString> stored = store().string(key);
    if (stored && !stored->trimmed().isEmpty())
        return *stored;
    return builtIn;
}

bool isLoopbackHost(const QString &host)
{
    const QString lower = host.toLower();
    return lower == QStringLiteral("localhost") || lower == QStringLiteral("127.0.0.1") || lower == QStringLiteral("::1");
}

void writeScenarioPart(const QString &key, const QList<LLMScenario> &part)
{
    if (part.isEmpty())
        store().removeObject(key);
    else
        store().setData(key, LLMScenario::encodeList(part));
}

QList<LLMScenario> readScenarioPart(const QString &key)
{
    const std::optional<QByteArray> bytes = store().data(key);
    if (!bytes)
        return {};
    const auto decoded = LLMScenario::decodeList(*bytes);
    if (!decoded) {
        Log::write(u"Settings", QStringLiteral("%1 holds no list of scenarios").arg(key));
        return {};
    }
    if (decoded->skipped > 0)
        Log::write(u"Settings", QStringLiteral("%1: %2 damaged scenario(s) skipped, %3 kept")
                                     .arg(key)
                                     .arg(decoded->skipped)
                                     .arg(decoded->scenarios.size()));
    return decoded->scenarios;
}

} // namespace

QList<LLMPreset> llmPresets()
{
    return {
        {QStringLiteral("openai"), QStringLiteral("OpenAI"), QStringLiteral("https://api.openai.com/v1"),
         QStringLiteral("gpt-4o-mini")},
        {QStringLiteral("openrouter"), QStringLiteral("OpenRouter"), QStringLiteral("https://openrouter.ai/api/v1"),
         QStringLiteral("openai/gpt-4o-mini")},
        {QStringLiteral("polza"), QStringLiteral("Polza AI"), QStringLiteral("https://api.polza.ai/api/v1"),
         QStringLiteral("deepseek/deepseek-v4-flash")},
        {QStringLiteral("deepseek"), QStringLiteral("DeepSeek"), QStringLiteral("https://api.deepseek.com/v1"),
         QStringLiteral("deepseek-v4-flash")},
        {QStringLiteral("groq"), QStringLiteral("Groq"), QStringLiteral("https://api.groq.com/openai/v1"),
         QStringLiteral("llama-3.3-70b-versatile")},
        {QStringLiteral("mistral"), QStringLiteral("Mistral"), QStringLiteral("https://api.mistral.ai/v1"),
         QStringLiteral("mistral-small-latest")},
        {QStringLiteral("ollama"), QStringLiteral("Ollama (локально)"), QStringLiteral("http://localhost:11434/v1"),
         QStringLiteral("llama3.1")},
        {QStringLiteral("lmstudio"), QStringLiteral("LM Studio (локально)"), QStringLiteral("http://localhost:1234/v1"),
         QStringLiteral("local-model")},
    };
}

bool isExternalEndpoint(const QString &baseURL)
{
    const QUrl url(baseURL, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    return !isLoopbackHost(url.host());
}

bool llmUsesCLI()
{
    return store().string(llmProviderKindKey) == QStringLiteral("cli");
}

CLIKind llmCLIKind()
{
    return store().string(llmCLIKindKey) == QStringLiteral("codex") ? CLIKind::codex : CLIKind::claudeCode;
}

QStringList llmCLIExtraArgs()
{
    const QString stored = text(llmCLIExtraArgsKey);
    QStringList arguments;
    QString current;
    for (QChar c : stored) {
        if (c == u' ' || c == u'\n' || c == u'\t') {
            if (!current.isEmpty())
                arguments.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        arguments.append(current);
    return arguments;
}

std::optional<CLISpec> cliSpec()
{
    if (!llmUsesCLI())
        return std::nullopt;
    const QString path = text(llmCLIPathKey);
    if (path.isEmpty())
        return std::nullopt;
    CLISpec spec;
    spec.executableURL = path;
    spec.kind = llmCLIKind();
    spec.model = text(llmCLIModelKey);
    spec.extraArgs = llmCLIExtraArgs();
    return spec;
}

bool llmCorrectText() { return flagOff(llmCorrectTextKey); }
bool llmRemoveFillers() { return flagOff(llmRemoveFillersKey); }
bool llmSummarize() { return flagOn(llmSummarizeKey); }
bool llmSuggestTitle() { return flagOn(llmSuggestTitleKey); }
QString llmSummaryPrompt() { return promptOrBuiltIn(llmSummaryPromptKey, DefaultPrompts::summary()); }
QString llmTitlePrompt() { return promptOrBuiltIn(llmTitlePromptKey, DefaultPrompts::title()); }

QList<LLMScenario> llmScenarios()
{
    return readScenarioPart(llmScenariosKey) + readScenarioPart(llmProjectScenariosKey);
}

void setLlmScenarios(const QList<LLMScenario> &scenarios)
{
    QList<LLMScenario> meetingsAndPeople;
    QList<LLMScenario> projects;
    for (const LLMScenario &scenario : scenarios)
        (scenario.scope == LLMScenario::Scope::project ? projects : meetingsAndPeople).append(scenario);
    writeScenarioPart(llmScenariosKey, meetingsAndPeople);
    writeScenarioPart(llmProjectScenariosKey, projects);
}

AssistantStyle assistantStyle()
{
    AssistantStyle style;
    if (store().contains(assistantStyleAssessmentsKey))
        style.assessments = store().boolValue(assistantStyleAssessmentsKey);
    if (auto stored = store().string(assistantStyleLengthKey))
        style.length = AssistantStyle::lengthFromRawValue(*stored).value_or(AssistantStyle::Length::autoLength);
    if (auto stored = store().string(assistantStyleToneKey))
        style.tone = AssistantStyle::toneFromRawValue(*stored).value_or(AssistantStyle::Tone::neutral);
    if (auto stored = store().string(assistantStyleLanguageKey))
        style.language = AssistantStyle::languageFromRawValue(*stored).value_or(AssistantStyle::Language::autoLanguage);
    style.note = text(assistantStyleNoteKey);
    return style;
}

void setSecretReader(SecretReader reader)
{
    std::lock_guard guard(g_secretLock);
    g_secretReader = std::move(reader);
}

std::optional<QString> readSecret(const QString &account)
{
    SecretReader reader;
    {
        std::lock_guard guard(g_secretLock);
        reader = g_secretReader;
    }
    if (!reader)
        return std::nullopt;
    return reader(account);
}

} // namespace AppSettings

LLMCorrectionService::ConfigurationError LLMCorrectionService::ConfigurationError::insecureKeyTransport(const QString &host)
{
    return ConfigurationError(QStringLiteral("Ключ API не отправлен: адрес языковой модели использует незащищённый "
                                             "протокол http, а сервер «%1» находится не на этом компьютере. Укажите "
                                             "адрес https:// или локальный сервер.")
                                  .arg(host));
}

std::optional<LLMCorrectionService::Config> LLMCorrectionService::Config::fromSettingsChecked()
{
    using namespace AppSettings;
    if (!llmEnabled())
        return std::nullopt;

    Config config;
    if (llmUsesCLI()) {
        std::optional<CLISpec> spec = cliSpec();
        if (!spec)
            return std::nullopt;
        config.baseURL = QUrl(QStringLiteral("cli://local"));
        config.apiKey = std::nullopt;
        config.model = spec->model;
        config.backend = Backend::cli(*spec);
    } else {
        const QString base = text(llmBaseURLKey);
        const QString model = text(llmModelKey);
        if (base.isEmpty() || model.isEmpty())
            return std::nullopt;
        const QUrl url(base, QUrl::StrictMode);
        if (!url.isValid())
            return std::nullopt;
        std::optional<QString> key = readSecret(llmAPIKeyAccount);
        if (key && key->isEmpty())
            key.reset();
        config.baseURL = url;
        config.apiKey = std::move(key);
        // The key goes as a bearer token with every request: never in clear text to another
        // computer.
        config.requireSafeKeyTransport();
        config.model = model;
        config.backend = Backend::httpAPI();
    }
    config.correctText = llmCorrectText();
    config.removeFillers = llmRemoveFillers();
    config.summarize = llmSummarize();
    config.suggestTitle = llmSuggestTitle();
    config.summaryPrompt = llmSummaryPrompt();
    config.titlePrompt = llmTitlePrompt();
    return config;
}

std::optional<LLMCorrectionService::Config> LLMCorrectionService::Config::fromSettings()
{
    try {
        return fromSettingsChecked();
    } catch (const ConfigurationError &refusal) {
        Log::write(u"LLMCorrectionService", refusal.message());
        return std::nullopt;
    }
}

} // namespace sayloom
