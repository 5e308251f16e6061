#pragma once

#include "assistant/AssistantStyle.h"
#include "llm/CommandLineTool.h"
#include "settings/LLMScenario.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace sayloom::AppSettings {

// One provider preset offered by the settings window.
struct LLMPreset {
    QString id;
    QString title;
    QString baseURL;
    QString model;

    bool operator==(const LLMPreset &) const = default;
};

// The fixed list of provider presets, in the order the settings window shows them.
QList<LLMPreset> llmPresets();

// Whether a base address points outside this computer: false when it does not parse, has no host
// or its host (case-folded) is "localhost", "127.0.0.1" or "::1"; true otherwise.
bool isExternalEndpoint(const QString &baseURL);

// True only for the stored provider kind "cli" (absent counts as "api").
bool llmUsesCLI();
// "codex" gives codex; absent or any other text claudeCode.
CLIKind llmCLIKind();
// "sayloom.llm.cliExtraArgs" split at spaces, tabs and line feeds, empty pieces dropped.
QStringList llmCLIExtraArgs();
// The command-line chat tool to run, or none unless the provider kind is "cli" and a path is set.
std::optional<CLISpec> cliSpec();

bool llmCorrectText();
bool llmRemoveFillers();
bool llmSummarize();
bool llmSuggestTitle();
// The stored prompt unchanged, or the built-in one while the stored text is absent or blank.
QString llmSummaryPrompt();
QString llmTitlePrompt();

// The user's scenarios: the meeting and person scenarios followed by the project scenarios.
// Reading keeps every scenario that decodes, also when another element of the same list is
// damaged. Writing replaces them all; an empty part removes its key.
QList<LLMScenario> llmScenarios();
void setLlmScenarios(const QList<LLMScenario> &scenarios);

// The assistant's answer style from its five keys.
AssistantStyle assistantStyle();

// The secret store's account of the language-model key.
inline const QString llmAPIKeyAccount = QStringLiteral("sayloom.llm.apiKey");
// Reads a secret by its account name; none when there is no such secret or it cannot be read.
using SecretReader = std::function<std::optional<QString>(const QString &account)>;
// Installs the reader through which the language-model key is read (the keychain wrapper
// installs its own at start-up). Until then no key is found.
void setSecretReader(SecretReader reader);
std::optional<QString> readSecret(const QString &account);

} // namespace sayloom::AppSettings
