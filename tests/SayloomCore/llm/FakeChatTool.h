#pragma once

// Stand-ins for the command-line chat tools. The real Claude Code and Codex programs cannot run
// here (they need a network login to their providers), so the tests write small shell programs
// named "claude" and "codex" that behave like them: they log their arguments, standard input,
// working folder (and what it held) and PATH, then play the mode the test chose through the
// environment variable FAKE_CHAT_MODE. They are real child processes on a temporary PATH.

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace sayloom::testing {

class FakeChatTool {
public:
    FakeChatTool()
    {
        m_bin = m_root.filePath(QStringLiteral("bin"));
        m_logs = m_root.filePath(QStringLiteral("logs"));
        QDir().mkpath(m_bin);
        QDir().mkpath(m_logs);
        write(QStringLiteral("claude"));
        write(QStringLiteral("codex"));
        m_logVariable = std::make_unique<EnvironmentVariable>("FAKE_CHAT_LOG", m_logs);
    }

    QString path(const QString &name = QStringLiteral("claude")) const { return m_bin + u'/' + name; }
    QString binFolder() const { return m_bin; }

    // The logs of every run so far, oldest first.
    struct Run {
        QStringList arguments;
        QByteArray input;
        QString workingFolder;
        QString listing;   // what the working folder held when the tool started
        QString folderMode; // its permission bits, octal
        QString searchPath;
    };
    QList<Run> runs() const
    {
        QList<Run> found;
        QDir folder(m_logs);
        const QStringList names = folder.entryList({QStringLiteral("run-*")}, QDir::Dirs, QDir::Time | QDir::Reversed);
        for (const QString &name : names) {
            const QString dir = folder.filePath(name);
            Run run;
            const QByteArray argv = read(dir + QStringLiteral("/argv"));
            for (const QByteArray &argument : argv.split('\0'))
                run.arguments.append(QString::fromUtf8(argument));
            if (!run.arguments.isEmpty())
                run.arguments.removeLast();   // after the last terminator
            run.input = read(dir + QStringLiteral("/stdin"));
            run.workingFolder = QString::fromUtf8(read(dir + QStringLiteral("/cwd"))).trimmed();
            run.listing = QString::fromUtf8(read(dir + QStringLiteral("/listing"))).trimmed();
            run.folderMode = QString::fromUtf8(read(dir + QStringLiteral("/mode"))).trimmed();
            run.searchPath = QString::fromUtf8(read(dir + QStringLiteral("/path"))).trimmed();
            found.append(run);
        }
        return found;
    }
    QString logFolder() const { return m_logs; }

private:
    static QByteArray read(const QString &file)
    {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    void write(const QString &name)
    {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
        file.write(script);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    static constexpr const char *script = R"SCRIPT(#!/bin/sh
dir="$FAKE_CHAT_LOG/run-$$"
mkdir -p "$dir"
: > "$dir/argv"
for a in "$@"; do printf '%s\0' "$a" >> "$dir/argv"; done
pwd > "$dir/cwd"
ls -A > "$dir/listing"
stat -c %a . > "$dir/mode"
printf '%s\n' "$PATH" > "$dir/path"
cat > "$dir/stdin"
echo start >> "$FAKE_CHAT_LOG/events"
case "$FAKE_CHAT_MODE" in
  result) printf '%s' '{"type":"result","is_error":false,"result":"  привет  \n"}' ;;
  result-exit1) printf '%s' '{"type":"result","result":"ответ"}'; exit 1 ;;
  session) printf '%s' '[{"type":"system","session_id":"s1"},{"type":"result","result":"первый"},{"type":"assistant"},{"type":"result","result":"второй"}]' ;;
  session-none) printf '%s' '[{"type":"system","session_id":"s1"},{"type":"assistant"}]' ;;
  is-error) printf '%s' '{"type":"result","is_error":true,"result":"Bearer abcdef отказано"}' ;;
  plain0) echo "просто текст" ;;
  plain1) echo "Please run /login"; exit 1 ;;
  stderr1) echo "что-то сломалось" >&2; exit 1 ;;
  silent2) exit 2 ;;
  sleep) exec sleep 60 ;;
  signal) kill -9 $$ ;;
  big-stderr) head -c 10485760 /dev/zero | tr '\0' 'e' >&2; printf '%s' '{"type":"result","result":"выжил"}' ;;
  huge-stdout) head -c 17825792 /dev/zero | tr '\0' 'o' ;;
  stream)
    echo '{"type":"system","subtype":"init"}'
    echo '{"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"при"}}}'
    echo '{"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"вет"}}}'
    echo '{"type":"result","result":"Привет!"}' ;;
  stream-error)
    echo '{"type":"stream_event","event":{"type":"content_block_delta","delta":{"text":"на"}}}'
    echo '{"type":"result","is_error":true,"result":"квота исчерпана"}'
    exec sleep 60 ;;
  stream-silent) echo "не json" >&2 ;;
  stream-slow)
    echo '{"type":"stream_event","event":{"type":"content_block_delta","delta":{"text":"нача"}}}'
    exec sleep 60 ;;
  codex)
    echo '{"type":"thread.started","thread_id":"t"}'
    echo '{"type":"item.completed","item":{"type":"agent_message","text":"первое"}}'
    echo 'шум'
    echo '{"type":"item.completed","item":{"type":"agent_message","text":" второе "}}'
    echo '{"type":"turn.completed"}' ;;
  correction) sleep 0.3; printf '%s' '{"type":"result","result":"{\"lines\":[]}"}' ;;
  echo-input) printf '{"type":"result","result":"%s"}' "$(wc -c < "$dir/stdin" | tr -d ' ')" ;;
  *) printf '%s' "$FAKE_CHAT_REPLY" ;;
esac
echo end >> "$FAKE_CHAT_LOG/events"
)SCRIPT";

    QTemporaryDir m_root;
    QString m_bin;
    QString m_logs;
    std::unique_ptr<EnvironmentVariable> m_logVariable;
};

} // namespace sayloom::testing
