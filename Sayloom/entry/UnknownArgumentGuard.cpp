#include "UnknownArgumentGuard.h"

#include "CommandLineOutput.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom::UnknownArgumentGuard {

const QSet<QString> &knownFlags()
{
    static const QSet<QString> flags{
        u"--adopt-recording"_s, u"--asr-bench-run"_s, u"--asr-bench-turns"_s, u"--all"_s,
        u"--anyway"_s, u"--attachment-text"_s, u"--audit-voiceprints"_s, u"--bench"_s,
        u"--bench-check"_s, u"--browser-signal-status"_s, u"--calendar-match"_s,
        u"--calendar-status"_s, u"--call-app"_s, u"--companion-demo-host"_s, u"--port"_s,
        u"--relays-file"_s, u"--state-dir"_s, u"--call-roster"_s, u"--talk-hints-report"_s,
        u"--judge-spread-live"_s, u"--talk-confirm-sweep"_s, u"--talk-relabel-sweep"_s,
        u"--verbose"_s, u"--changepoint"_s, u"--delete-model"_s, u"--delete-diarizer-model"_s,
        u"--diarize"_s, u"--diarizer"_s, u"--confirm-publication"_s, u"--demo"_s,
        u"--directory-preview"_s, u"--directory-rehearsal"_s, u"--directory-status"_s,
        u"--directory-suggest"_s, u"--directory-sync"_s, u"--dry-run"_s, u"--echo-bench"_s,
        u"--echo-cache"_s, u"--echo-delays"_s, u"--echo-levels"_s, u"--echo-max-seconds"_s,
        u"--echo-scan"_s, u"--far-echo-scan"_s, u"--echo-direction"_s, u"--echo-window"_s,
        u"--far-echo-limit"_s, u"--far-echo-only"_s, u"--far-echo-jobs"_s, u"--far-echo-cache"_s,
        u"--far-echo-self"_s, u"--embed-ranges"_s, u"--eval"_s, u"--eval-recognition"_s,
        u"--explain"_s, u"--explain-meeting"_s, u"--export-audio"_s, u"--export-corpus"_s,
        u"--export-gallery"_s, u"--export-meeting"_s, u"--export-spans"_s,
        u"--fetch-diarizer-model"_s, u"--fetch-model"_s, u"--force"_s, u"--freeze"_s,
        u"--fresh-diarizer"_s, u"--full"_s, u"--identify"_s, u"--import-recording"_s,
        u"--import-recordings"_s, u"--import-voiceprints"_s, u"--install-diarizer-model"_s,
        u"--install-model"_s, u"--json"_s, u"--keep-artifacts"_s, u"--list-attachments"_s,
        u"--list-meetings"_s, u"--list-mic"_s, u"--list-notes"_s, u"--list-orphan-recordings"_s,
        u"--live-sim"_s, u"--llm-cli-test"_s, u"--mic-track"_s, u"--cues"_s, u"--realtime"_s,
        u"--owner"_s, u"--calibration-sweep"_s, u"--match-window-sweep"_s, u"--mcp-server"_s,
        u"--merge-sweep"_s, u"--addons-sweep"_s, u"--judge-features"_s, u"--judge-prints-sweep"_s,
        u"--judge-spread-sweep"_s, u"--print-speech-sweep"_s, u"--mic-active"_s,
        u"--miss-report"_s, u"--model"_s, u"--model-status"_s, u"--name-cues-report"_s,
        u"--no-publish"_s, u"--query-mass-sweep"_s, u"--recognition-health"_s,
        u"--remove-outlier-prints"_s, u"--remove-meeting-prints"_s, u"--repair-named-speakers"_s,
        u"--repair-participants"_s, u"--replay-check"_s, u"--replay-corpus"_s,
        u"--replay-freeze"_s, u"--resplit-sweep"_s, u"--restore-person"_s, u"--retranscribe"_s,
        u"--retro-attach-corpus"_s, u"--retro-attach-preview"_s, u"--out"_s, u"--robustness"_s,
        u"--shard-rule-eval"_s, u"--source"_s, u"--talk-ax-probe"_s, u"--threshold-sweep"_s,
        u"--to"_s, u"--transcribe"_s, u"--transcribe-parakeet"_s, u"--turns"_s,
        u"--unnamed-shards"_s, u"--window-gallery"_s
    };
    return flags;
}

QStringList unknownArguments(const ProgramArguments &arguments)
{
    QStringList unknown;
    if (arguments.size() < 2)
        return unknown;
    const QSet<QString> &known = knownFlags();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!ProgramArguments::isOption(argument))
            continue;
        const qsizetype equals = argument.indexOf(u'=');
        const QString name = equals < 0 ? argument : argument.left(equals);
        if (name == u"--"_s || known.contains(name))
            continue;
        unknown.append(name);
    }
    std::sort(unknown.begin(), unknown.end());
    unknown.erase(std::unique(unknown.begin(), unknown.end()), unknown.end());
    return unknown;
}

bool rejectUnknownArguments(const ProgramArguments &arguments)
{
    const QStringList unknown = unknownArguments(arguments);
    if (unknown.isEmpty())
        return false;
    writeStandardError(u"Sayloom: неизвестные аргументы: "_s + unknown.join(u", "_s)
                       + u"\nПриложение НЕ запущено намеренно: запуск с непонятой командной строкой — "
                         u"это вторая копия на той же базе (см. SingleInstanceGuard).\n"
                         u"Если это конфиг MCP-клиента, флаг называется --mcp-server.\n"_s);
    return true;
}

} // namespace sayloom::UnknownArgumentGuard
