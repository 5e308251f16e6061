#pragma once

// A journal of names proposed from conversations and the meetings it speaks of, with the report
// they give: shared by the report's own test and the test of the command through the program.

#include "foundation/UuidText.h"
#include "journal/NameCueJournal.h"
#include "records/Records.h"
#include "store/ModelContext.h"

#include <QString>
#include <QUuid>

namespace sayloom::testing {

struct NameCueReportFixture {
    QUuid meeting;   // "Бюджет": Иван Петров 0–10 s, Собеседник 2 10–20 s, the owner 20–30 s
    QUuid gone;      // a meeting that is not in the store

    // Saves the meeting into the context and writes the journal: a failed run, the counted run of
    // the meeting, a later run of it (ignored) and a run of the missing meeting.
    static NameCueReportFixture write(ModelContext &context, const QString &journalPath)
    {
        NameCueReportFixture fixture;
        fixture.meeting = QUuid(QStringLiteral("0a1b2c3d-0000-4000-8000-000000000001"));
        fixture.gone = QUuid(QStringLiteral("ffeeddcc-0000-4000-8000-000000000002"));
        Speaker ivan(QUuid::createUuid(), QStringLiteral("Иван Петров"), std::nullopt, std::nullopt, true, false);
        Speaker second(QUuid::createUuid(), QStringLiteral("Собеседник 2"));
        Speaker owner(QUuid::createUuid(), QStringLiteral("Я"), std::nullopt, std::nullopt, true, true);
        Meeting meeting(fixture.meeting, QStringLiteral("Бюджет"), Date(1'790'000'000));
        for (const Record &record : {Record(ivan), Record(second), Record(owner), Record(meeting)})
            context.insert(record);
        const std::pair<Speaker, double> lines[] = {{ivan, 0}, {second, 10}, {owner, 20}};
        for (const auto &[speaker, start] : lines) {
            Utterance line(QUuid::createUuid(), start, start + 10, QStringLiteral("реплика"));
            context.insert(line);
            line.setMeeting(meeting);
            line.setSpeaker(speaker);
        }
        context.save();

        auto proposal = [](const QString &label, double from, double to, std::optional<QString> suggested, double confidence,
                           bool shares) {
            NameCueJournal::Proposal p;
            p.label = label;
            p.speaker = QUuid::createUuid();
            p.speakerName = label;
            p.speech = to - from;
            p.spans = {{from, to}};
            p.suggested = std::move(suggested);
            p.confidence = confidence;
            p.sharesNameWithRecognized = shares;
            return p;
        };
        auto line = [](double at, const QUuid &meetingID, bool parsed, QList<NameCueJournal::Proposal> proposals) {
            NameCueJournal::Line l;
            l.type = QStringLiteral("run");
            l.at = Date(at);
            l.meeting = meetingID;
            NameCueJournal::Run run;
            run.parsed = parsed;
            if (!parsed)
                run.error = QStringLiteral("ответ без JSON assignments");
            run.model = QStringLiteral("m");
            run.proposals = std::move(proposals);
            run.labels = run.proposals.size();
            l.run = run;
            return l;
        };
        // Written out of time order: the report orders by time.
        NameCueJournal::append(line(1'790'000'100, fixture.meeting, true,
                                    {proposal(QStringLiteral("Собеседник 1"), 0, 10, QStringLiteral("Петров"), 0.7, false),
                                     proposal(QStringLiteral("Собеседник 2"), 10, 20, QStringLiteral("Олег"), 0.95, false),
                                     proposal(QStringLiteral("Собеседник 3"), 20, 30, QStringLiteral("Анна"), 0.6, true),
                                     proposal(QStringLiteral("Собеседник 4"), 0, 5, std::nullopt, 0, false)}),
                               journalPath);
        NameCueJournal::append(line(1'790'000'050, fixture.meeting, false, {}), journalPath);
        NameCueJournal::append(line(1'790'000'200, fixture.meeting, true,
                                    {proposal(QStringLiteral("Собеседник 1"), 0, 10, QStringLiteral("Сидоров"), 0.9, false)}),
                               journalPath);
        NameCueJournal::append(line(1'790'000'150, fixture.gone, true,
                                    {proposal(QStringLiteral("Собеседник 1"), 0, 10, QStringLiteral("Пётр"), 0.8, false)}),
                               journalPath);
        return fixture;
    }

    QString expected(const QString &journalPath, bool verbose) const
    {
        QString text = QStringLiteral("Журнал «имена из разговора»: ") + journalPath
                       + QStringLiteral(
                           "\nПрогонов: 4 (без ответа/не разобрано: 1); встреч учтено: 2; безымянных голосов: 5; из них "
                           "потом названы пользователем: 2\n\n"
                           "По порогу уверенности (точность — среди решённых; полнота — от названных пользователем):\n"
                           "  ≥0.5: предложено 4 — верно 1, неверно 1, не решено 2; точность 50%, полнота 50%, упущено 1\n"
                           "        из них «тёзка узнанного в этой встрече» (кандидат в осколок): 1 — верно 0, неверно 1, "
                           "не решено 0\n"
                           "  ≥0.7: предложено 3 — верно 1, неверно 0, не решено 2; точность 100%, полнота 50%, упущено 1\n"
                           "  ≥0.9: предложено 1 — верно 0, неверно 0, не решено 1; точность —, полнота 0%, упущено 2\n\n"
                           "«Не решено» = голос так и не назван (или встречи уже нет) — ни верно, ни неверно.");
        if (!verbose)
            return text;
        return text
               + QStringLiteral("\n\nПо голосам:\n• Бюджет  [0A1B2C3D]\n"
                                "   Собеседник 1 → Петров (0.70); сейчас: Иван Петров; верно\n"
                                "   Собеседник 2 → Олег (0.95); сейчас: без имени; не решено\n"
                                "   Собеседник 3 → Анна (0.60) [тёзка]; сейчас: владелец; НЕВЕРНО\n"
                                "   Собеседник 4 → —; сейчас: Иван Петров; предложения нет\n"
                                "•   [FFEEDDCC]\n"
                                "   Собеседник 1 → Пётр (0.80); сейчас: нет данных; не решено");
    }
};

} // namespace sayloom::testing
