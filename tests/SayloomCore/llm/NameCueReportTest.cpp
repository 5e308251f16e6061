// The name-cue report: a fixture journal judged against a real store file, with its golden text.

#include "ArchiveFixture.h"
#include "NameCueReportFixture.h"

#include "llm/NameCueReport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

TEST(NameCueReport, GoldenReportFromAJournalAndAStore)
{
    ArchiveFixture archive;
    QTemporaryDir folder;
    const QString journal = folder.filePath(u"name-cues.jsonl"_s);
    const NameCueReportFixture fixture = NameCueReportFixture::write(archive.context(), journal);

    const QString text = NameCueReport::render(true, archive.context(), journal);
    EXPECT_EQ(text, fixture.expected(journal, true));
    EXPECT_EQ(NameCueReport::render(false, archive.context(), journal), fixture.expected(journal, false));

    const NameCueReport::Report report = NameCueReport::build(NameCueJournal::read(journal), {});
    EXPECT_EQ(report.runs, 4);
    EXPECT_EQ(report.meetings, 2);
    EXPECT_EQ(report.namedLater, 0) << "without the meetings every voice is missing";
}

TEST(NameCueReport, EmptyAndFailedOnlyJournals)
{
    ArchiveFixture archive;
    QTemporaryDir folder;
    const QString journal = folder.filePath(u"name-cues.jsonl"_s);
    EXPECT_EQ(NameCueReport::render(false, archive.context(), journal),
              u"Журнал «имена из разговора» пуст ("_s + journal
                  + u"): строка пишется после расшифровки встречи с безымянными участниками при включённом тумблере "
                    u"(Настройки → Транскрипция → Эксперимент)."_s);

    NameCueJournal::Line failed;
    failed.type = u"run"_s;
    failed.at = Date(100);
    failed.meeting = QUuid::createUuid();
    failed.run = NameCueJournal::Run{};
    failed.run->error = u"ответ без JSON assignments"_s;
    NameCueJournal::append(failed, journal);
    NameCueJournal::append(failed, journal);
    EXPECT_EQ(NameCueReport::render(false, archive.context(), journal),
              u"Журнал «имена из разговора»: "_s + journal
                  + u"\nПрогонов: 2 (без ответа/не разобрано: 2); встреч учтено: 0; безымянных голосов: 0; из них потом "
                    u"названы пользователем: 0\n\n"
                    u"По порогу уверенности (точность — среди решённых; полнота — от названных пользователем):\n"
                    u"  ≥0.5: предложено 0 — верно 0, неверно 0, не решено 0; точность —, полнота —, упущено 0\n"
                    u"  ≥0.7: предложено 0 — верно 0, неверно 0, не решено 0; точность —, полнота —, упущено 0\n"
                    u"  ≥0.9: предложено 0 — верно 0, неверно 0, не решено 0; точность —, полнота —, упущено 0\n\n"
                    u"«Не решено» = голос так и не назван (или встречи уже нет) — ни верно, ни неверно."_s);
}

} // namespace
