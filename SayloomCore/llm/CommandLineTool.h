#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace sayloom {

// Which command-line chat tool runs the language-model calls.
enum class CLIKind { claudeCode, codex };

// The stored text of a kind: "claudeCode" or "codex".
QString rawValue(CLIKind kind);
// Exactly "claudeCode" or "codex" (case matters); none for any other text.
std::optional<CLIKind> cliKindFromRawValue(QStringView text);
QList<CLIKind> allCLIKinds();
QString displayName(CLIKind kind);    // "Claude Code (claude)", "Codex (codex)"
QString executableName(CLIKind kind); // "claude", "codex"
QString defaultModel(CLIKind kind);   // "sonnet", "gpt-5.4-mini"
bool supportsStreaming(CLIKind kind); // claudeCode only

// The command-line chat tool to run.
struct CLISpec {
    QString executableURL;  // path of the tool's executable
    CLIKind kind = CLIKind::claudeCode;
    QString model;          // empty: the tool's own default
    QStringList extraArgs;  // appended after the tool's fixed arguments, each one argument

    bool operator==(const CLISpec &) const = default;
};

} // namespace sayloom
