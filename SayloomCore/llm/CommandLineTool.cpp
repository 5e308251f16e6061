#include "llm/CommandLineTool.h"

namespace sayloom {

QString rawValue(CLIKind kind)
{
    return kind == CLIKind::codex ? QStringLiteral("codex") : QStringLiteral("claudeCode");
}

std::optional<CLIKind> cliKindFromRawValue(QStringView text)
{
    for (CLIKind kind : allCLIKinds()) {
        if (rawValue(kind) == text)
            return kind;
    }
    return std::nullopt;
}

QList<CLIKind> allCLIKinds()
{
    return {CLIKind::claudeCode, CLIKind::codex};
}

QString displayName(CLIKind kind)
{
    return kind == CLIKind::codex ? QStringLiteral("Codex (codex)") : QStringLiteral("Claude Code (claude)");
}

QString executableName(CLIKind kind)
{
    return kind == CLIKind::codex ? QStringLiteral("codex") : QStringLiteral("claude");
}

QString defaultModel(CLIKind kind)
{
    return kind == CLIKind::codex ? QStringLiteral("gpt-5.4-mini") : QStringLiteral("sonnet");
}

bool supportsStreaming(CLIKind kind)
{
    return kind == CLIKind::claudeCode;
}

} // namespace sayloom
