#include "llm/LLMCorrectionService.h"
#include "settings/AppSettings.h"
#include "settings/LanguageModelSettings.h"

#include <gtest/gtest.h>

using namespace sayloom;

namespace {

// A language model set up the way the settings window leaves it, with a key in the secret store.
class LanguageModelSettingsTest : public ::testing::Test {
protected:
    AppSettings::StoreOverride fresh;
    std::optional<QString> secret;

    void SetUp() override
    {
        AppSettings::setSecretReader([this](const QString &account) -> std::optional<QString> {
            return account == AppSettings::llmAPIKeyAccount ? secret : std::nullopt;
        });
    }
    void TearDown() override { AppSettings::setSecretReader({}); }

    SettingsStore &store() { return fresh.store(); }
    void setEndpoint(const QString &baseURL, const QString &model)
    {
        store().setString(AppSettings::llmBaseURLKey, baseURL);
        store().setString(AppSettings::llmModelKey, model);
    }
};

LLMScenario scenario(const char *name, LLMScenario::Scope scope)
{
    LLMScenario s;
    s.name = QString::fromUtf8(name);
    s.prompt = QStringLiteral("Сделай выжимку");
    s.scope = scope;
    return s;
}

} // namespace

TEST(LLMPresets, EightProvidersInOrderHostedOnesOverHttps)
{
    const auto presets = AppSettings::llmPresets();
    QStringList ids;
    for (const auto &preset : presets)
        ids.append(preset.id);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("openai"), QStringLiteral("openrouter"), QStringLiteral("polza"),
                                QStringLiteral("deepseek"), QStringLiteral("groq"), QStringLiteral("mistral"),
                                QStringLiteral("ollama"), QStringLiteral("lmstudio")}));
    for (const auto &preset : presets) {
        SCOPED_TRACE(preset.id.toStdString());
        const bool local = preset.id == QStringLiteral("ollama") || preset.id == QStringLiteral("lmstudio");
        EXPECT_EQ(AppSettings::isExternalEndpoint(preset.baseURL), !local);
        EXPECT_TRUE(preset.baseURL.startsWith(local ? QStringLiteral("http://localhost:") : QStringLiteral("https://")));
        EXPECT_FALSE(preset.model.isEmpty());
    }
    EXPECT_EQ(presets.at(6).baseURL, QStringLiteral("http://localhost:11434/v1"));
    EXPECT_EQ(presets.at(7).baseURL, QStringLiteral("http://localhost:1234/v1"));
    EXPECT_EQ(presets.at(4).baseURL, QStringLiteral("https://api.groq.com/openai/v1"));
    EXPECT_EQ(presets.at(6).title, QStringLiteral("Ollama (локально)"));
}

TEST(LLMPresets, ExternalEndpointTable)
{
    const std::vector<std::pair<const char *, bool>> cases = {
        {"http://LOCALHOST:11434/v1", false}, {"http://127.0.0.1:8080", false}, {"http://[::1]:1234/v1", false},
        {"https://api.openai.com/v1", true},  {"http://192.168.1.5:11434", true}, {"http://127.0.0.2/v1", true},
        {"localhost", false},                 {"http://exa mple.com", false},      {"", false},
    };
    for (const auto &[text, external] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(AppSettings::isExternalEndpoint(QString::fromUtf8(text)), external);
    }
}

TEST_F(LanguageModelSettingsTest, SwitchedOffGivesNoConfigurationWhateverElseIsSet)
{
    setEndpoint(QStringLiteral("https://api.openai.com/v1"), QStringLiteral("gpt-4o-mini"));
    store().setBool(AppSettings::llmEnabledKey, false);
    EXPECT_EQ(LLMCorrectionService::Config::fromSettings(), std::nullopt);
}

TEST_F(LanguageModelSettingsTest, HttpEndpointWithAndWithoutKey)
{
    setEndpoint(QStringLiteral("https://api.openai.com/v1"), QStringLiteral("gpt-4o-mini"));
    auto config = LLMCorrectionService::Config::fromSettings();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->baseURL, QUrl(QStringLiteral("https://api.openai.com/v1")));
    EXPECT_EQ(config->apiKey, std::nullopt);
    EXPECT_EQ(config->model, QStringLiteral("gpt-4o-mini"));
    EXPECT_FALSE(config->backend.isCLI());
    // The settings' own defaults, not the configuration type's.
    EXPECT_FALSE(config->correctText);
    EXPECT_FALSE(config->removeFillers);
    EXPECT_TRUE(config->summarize);
    EXPECT_TRUE(config->suggestTitle);
    EXPECT_EQ(config->summaryPrompt, DefaultPrompts::summary());

    secret = QString();
    EXPECT_EQ(LLMCorrectionService::Config::fromSettings()->apiKey, std::nullopt);
    secret = QStringLiteral("sk-test");
    EXPECT_EQ(LLMCorrectionService::Config::fromSettings()->apiKey, QStringLiteral("sk-test"));
}

TEST_F(LanguageModelSettingsTest, IncompleteEndpointGivesNoConfiguration)
{
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"https://api.openai.com/v1", ""}, {"", "gpt-4o-mini"}, {"http://exa mple.com/v1", "m"},
    };
    for (const auto &[base, model] : cases) {
        SCOPED_TRACE(base);
        setEndpoint(QString::fromUtf8(base), QString::fromUtf8(model));
        EXPECT_EQ(LLMCorrectionService::Config::fromSettings(), std::nullopt);
    }
}

TEST_F(LanguageModelSettingsTest, TheKeyIsNeverSentOverPlainHttpToAnotherComputer)
{
    secret = QStringLiteral("sk-secret");
    setEndpoint(QStringLiteral("http://api.example.com/v1"), QStringLiteral("m"));
    try {
        LLMCorrectionService::Config::fromSettingsChecked();
        ADD_FAILURE() << "the configuration was built";
    } catch (const LLMCorrectionService::ConfigurationError &refusal) {
        EXPECT_TRUE(refusal.message().contains(QStringLiteral("api.example.com")));
        EXPECT_FALSE(refusal.message().contains(QStringLiteral("sk-secret")));
    }
    EXPECT_EQ(LLMCorrectionService::Config::fromSettings(), std::nullopt);

    // The same endpoint without a key, and the key over https or to this computer, are fine.
    secret.reset();
    EXPECT_TRUE(LLMCorrectionService::Config::fromSettingsChecked());
    secret = QStringLiteral("sk-secret");
    for (const char *base : {"https://api.example.com/v1", "HTTP://LOCALHOST:11434/v1", "http://127.0.0.1:1234/v1"}) {
        SCOPED_TRACE(base);
        setEndpoint(QString::fromUtf8(base), QStringLiteral("m"));
        auto config = LLMCorrectionService::Config::fromSettingsChecked();
        ASSERT_TRUE(config);
        EXPECT_EQ(config->apiKey, QStringLiteral("sk-secret"));
    }
}

TEST_F(LanguageModelSettingsTest, CommandLineTool)
{
    secret = QStringLiteral("never read");
    setEndpoint(QStringLiteral("https://api.openai.com/v1"), QStringLiteral("gpt"));
    store().setString(AppSettings::llmProviderKindKey, QStringLiteral("cli"));
    EXPECT_EQ(LLMCorrectionService::Config::fromSettings(), std::nullopt) << "no path";

    store().setString(AppSettings::llmCLIPathKey, QStringLiteral("/usr/local/bin/claude"));
    store().setString(AppSettings::llmCLIExtraArgsKey, QStringLiteral("  --verbose\t--x\n"));
    auto config = LLMCorrectionService::Config::fromSettings();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->baseURL, QUrl(QStringLiteral("cli://local")));
    EXPECT_EQ(config->apiKey, std::nullopt);
    EXPECT_EQ(config->model, QString());
    ASSERT_TRUE(config->backend.isCLI());
    const CLISpec &spec = *config->backend.cliSpec();
    EXPECT_EQ(spec.executableURL, QStringLiteral("/usr/local/bin/claude"));
    EXPECT_EQ(spec.kind, CLIKind::claudeCode);
    EXPECT_EQ(spec.extraArgs, (QStringList{QStringLiteral("--verbose"), QStringLiteral("--x")}));

    store().setString(AppSettings::llmCLIKindKey, QStringLiteral("Codex"));
    EXPECT_EQ(AppSettings::llmCLIKind(), CLIKind::claudeCode);
    store().setString(AppSettings::llmCLIKindKey, QStringLiteral("codex"));
    store().setString(AppSettings::llmCLIModelKey, QStringLiteral("gpt-5.4-mini"));
    EXPECT_EQ(LLMCorrectionService::Config::fromSettings()->model, QStringLiteral("gpt-5.4-mini"));
    EXPECT_EQ(AppSettings::cliSpec()->kind, CLIKind::codex);

    store().setString(AppSettings::llmProviderKindKey, QStringLiteral("CLI"));
    EXPECT_FALSE(AppSettings::llmUsesCLI());
    EXPECT_EQ(AppSettings::cliSpec(), std::nullopt);
}

TEST(CLIKinds, FromTextIsExact)
{
    EXPECT_EQ(cliKindFromRawValue(u"claudeCode"), CLIKind::claudeCode);
    EXPECT_EQ(cliKindFromRawValue(u"codex"), CLIKind::codex);
    EXPECT_EQ(cliKindFromRawValue(u"Codex"), std::nullopt);
    EXPECT_EQ(cliKindFromRawValue(u"claude"), std::nullopt);
}

TEST_F(LanguageModelSettingsTest, ExtraArgumentsSplitOnlyAtSpacesTabsAndLineFeeds)
{
    EXPECT_TRUE(AppSettings::llmCLIExtraArgs().isEmpty());
    store().setString(AppSettings::llmCLIExtraArgsKey, QStringLiteral("a\rb c\u00A0d\n\n e"));
    EXPECT_EQ(AppSettings::llmCLIExtraArgs(),
              (QStringList{QStringLiteral("a\rb"), QStringLiteral("c\u00A0d"), QStringLiteral("e")}));
}

TEST_F(LanguageModelSettingsTest, PromptsFallBackOnlyWhenBlank)
{
    EXPECT_EQ(AppSettings::llmSummaryPrompt(), DefaultPrompts::summary());
    store().setString(AppSettings::llmSummaryPromptKey, QStringLiteral("  \n\t "));
    EXPECT_EQ(AppSettings::llmSummaryPrompt(), DefaultPrompts::summary());
    store().setString(AppSettings::llmSummaryPromptKey, QStringLiteral("Кратко.\n"));
    EXPECT_EQ(AppSettings::llmSummaryPrompt(), QStringLiteral("Кратко.\n"));
    store().setString(AppSettings::llmTitlePromptKey, QString());
    EXPECT_EQ(AppSettings::llmTitlePrompt(), DefaultPrompts::title());
}

TEST(DefaultPrompts, BuiltInTextsHaveTheirFullLength)
{
    EXPECT_EQ(DefaultPrompts::summary().toUtf8().size(), 1840);
    EXPECT_EQ(DefaultPrompts::title().toUtf8().size(), 1345);
    EXPECT_TRUE(DefaultPrompts::summary().startsWith(
        QStringLiteral("Ты пишешь резюме деловых встреч на русском языке по их транскрипту.\n\nПравила:\n")));
    EXPECT_FALSE(DefaultPrompts::title().endsWith(u'\n'));
    const LLMCorrectionService::Config plain{QUrl(QStringLiteral("https://x/v1")), std::nullopt, QStringLiteral("m")};
    EXPECT_TRUE(plain.correctText);
    EXPECT_FALSE(plain.summarize);
    EXPECT_EQ(plain.titlePrompt, DefaultPrompts::title());
}

TEST_F(LanguageModelSettingsTest, ScenariosAreSplitByScopeAndReadBackInOrder)
{
    const LLMScenario a = scenario("A", LLMScenario::Scope::meeting);
    const LLMScenario b = scenario("B", LLMScenario::Scope::project);
    const LLMScenario c = scenario("C", LLMScenario::Scope::person);
    AppSettings::setLlmScenarios({a, b, c});
    EXPECT_EQ(LLMScenario::decodeList(*store().data(AppSettings::llmScenariosKey))->scenarios, (QList<LLMScenario>{a, c}));
    EXPECT_EQ(LLMScenario::decodeList(*store().data(AppSettings::llmProjectScenariosKey))->scenarios,
              QList<LLMScenario>{b});
    EXPECT_EQ(AppSettings::llmScenarios(), (QList<LLMScenario>{a, c, b}));

    AppSettings::setLlmScenarios({a});
    EXPECT_FALSE(store().contains(AppSettings::llmProjectScenariosKey));
    AppSettings::setLlmScenarios({});
    EXPECT_FALSE(store().contains(AppSettings::llmScenariosKey));
    EXPECT_TRUE(AppSettings::llmScenarios().isEmpty());
}

TEST_F(LanguageModelSettingsTest, OneDamagedScenarioDoesNotCostTheOthers)
{
    const QByteArray stored = R"([
        {"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Итоги","prompt":"p1","scope":"meeting"},
        {"id":"0E984725-C51C-4BF4-9960-E1C80E27ABA0","prompt":"no name"},
        {"name":"Портрет","prompt":"p2","scope":"person"},
        {"name":"Команда","prompt":"p3","scope":"team"}
    ])";
    store().setData(AppSettings::llmScenariosKey, stored);
    const LLMScenario project = scenario("Проект", LLMScenario::Scope::project);
    store().setData(AppSettings::llmProjectScenariosKey, LLMScenario::encodeList({project}));

    const QList<LLMScenario> read = AppSettings::llmScenarios();
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read.at(0).name, QStringLiteral("Итоги"));
    EXPECT_EQ(read.at(0).id, QUuid(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")));
    EXPECT_EQ(read.at(1).name, QStringLiteral("Портрет"));
    EXPECT_EQ(read.at(1).scope, LLMScenario::Scope::person);
    EXPECT_EQ(read.at(2), project);

    // Saving the list again keeps the user's good scenarios.
    AppSettings::setLlmScenarios(read);
    EXPECT_EQ(AppSettings::llmScenarios(), read);
}

TEST(LLMScenarioJson, DecodingRules)
{
    const auto decode = [](const char *text) { return LLMScenario::fromJson(nlohmann::json::parse(text)); };
    const auto withoutId = R"({"name":"n","prompt":"p"})";
    ASSERT_TRUE(decode(withoutId));
    EXPECT_EQ(decode(withoutId)->scope, LLMScenario::Scope::meeting);
    EXPECT_NE(decode(withoutId)->id, decode(withoutId)->id);
    EXPECT_EQ(decode(R"({"name":"n","prompt":"p","scope":"team"})"), std::nullopt);
    EXPECT_EQ(decode(R"({"name":"n","prompt":"p","scope":1})"), std::nullopt);
    EXPECT_EQ(decode(R"({"id":5,"name":"n","prompt":"p"})"), std::nullopt);
    EXPECT_EQ(decode(R"({"id":"not-a-uuid","name":"n","prompt":"p"})"), std::nullopt);
    EXPECT_EQ(decode(R"({"name":"n"})"), std::nullopt);
    EXPECT_EQ(LLMScenario::decodeList("{\"not\":\"a list\"}"), std::nullopt);

    const LLMScenario original = scenario("Имя", LLMScenario::Scope::project);
    const nlohmann::json json = original.toJson();
    EXPECT_EQ(json.size(), 4u);
    EXPECT_EQ(json["id"].get<std::string>().size(), 36u);
    EXPECT_EQ(LLMScenario::fromJson(json), original);
}

TEST_F(LanguageModelSettingsTest, AssistantStyle)
{
    EXPECT_EQ(AppSettings::assistantStyle(), AssistantStyle{});
    store().setBool(AppSettings::assistantStyleAssessmentsKey, false);
    store().setString(AppSettings::assistantStyleLengthKey, QStringLiteral("detailed"));
    store().setString(AppSettings::assistantStyleToneKey, QStringLiteral("Direct"));
    store().setString(AppSettings::assistantStyleLanguageKey, QStringLiteral("english"));
    store().setString(AppSettings::assistantStyleNoteKey, QStringLiteral(" Без эмодзи "));
    const AssistantStyle style = AppSettings::assistantStyle();
    EXPECT_FALSE(style.assessments);
    EXPECT_EQ(style.length, AssistantStyle::Length::detailed);
    EXPECT_EQ(style.tone, AssistantStyle::Tone::neutral);
    EXPECT_EQ(style.language, AssistantStyle::Language::english);
    EXPECT_EQ(style.note, QStringLiteral(" Без эмодзи "));

    // Any stored object is read with the store's Boolean conversion.
    store().setString(AppSettings::assistantStyleAssessmentsKey, QStringLiteral("no"));
    EXPECT_FALSE(AppSettings::assistantStyle().assessments);
    store().setInteger(AppSettings::assistantStyleAssessmentsKey, 1);
    EXPECT_TRUE(AppSettings::assistantStyle().assessments);
}
