#pragma once

#include "journal/TalkHintJournal.h"
#include "roster/CallRosterHints.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace sayloom::testing {

// A journal file in a folder of its own, with a fixed clock for the lines written meanwhile.
class JournalFolder : public ::testing::Test {
protected:
    JournalFolder() : m_clock(TalkHintJournal::now)
    {
        TalkHintJournal::now = [] { return *Date::fromIso8601(u"2026-03-14T09:26:53Z"); };
    }
    ~JournalFolder() override { TalkHintJournal::now = m_clock; }

    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("talk-hints.jsonl"));

    QByteArray bytes() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void write(const QByteArray &content) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    int mode() const
    {
        struct stat status {};
        if (::stat(QFile::encodeName(path).constData(), &status) != 0)
            return -1;
        return int(status.st_mode & 0777);
    }

private:
    std::function<Date()> m_clock;
};

// A click line of the meeting with the given action.
inline TalkHintJournal::Line clickLine(const QUuid &meeting, const QString &action)
{
    TalkHintJournal::Line line;
    line.type = QStringLiteral("click");
    line.at = *Date::fromIso8601(u"2026-03-14T09:31:02Z");
    line.meeting = meeting;
    line.click = TalkHintJournal::Click{action, {}, {}, {}, {}, {}};
    return line;
}

inline QByteArray encoded(const TalkHintJournal::Line &line)
{
    return TalkHintJournal::encodeLine(line).value_or(QByteArray());
}

} // namespace sayloom::testing
