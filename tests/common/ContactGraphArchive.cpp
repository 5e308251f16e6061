#include "ContactGraphArchive.h"

#include "records/Project.h"

using namespace Qt::StringLiterals;

namespace sayloom::testing {

namespace {

Speaker insertedOwner(ArchiveFixture &archive)
{
    Speaker owner(QUuid::createUuid(), u"Я"_s);
    owner.setIsLocalUser(true);
    archive.context().insert(owner);
    return owner;
}

} // namespace

ContactGraphArchive::ContactGraphArchive(ArchiveFixture &archive) : archive(archive), owner(insertedOwner(archive))
{
    const QStringList names = {u"Анна Петрова"_s,  u"Борис Иванов"_s,    u"Вера Смирнова"_s,  u"Галина Орлова"_s,
                               u"Дмитрий Ёлкин"_s, u"Евгения Ли"_s,      u"Жанна Котова"_s,   u"Зоя Морозова"_s,
                               u"Игорь Лебедев"_s, u"Кира Новикова"_s,   u"Лев Соколов"_s,    u"Мария Фомина"_s,
                               u"Ника Белова"_s,   u"Олег Решетников"_s};
    for (const QString &name : names)
        people.append(archive.speaker(name));
    people[0].setRole(u"  Руководитель  "_s);
    people[0].setCompany(u"Альфа-Банк"_s);

    Project alpha = archive.project(u"Альфа"_s);
    Project loopA = archive.project(u"Петля А"_s);
    Project loopB = archive.project(u"Петля Б"_s, loopA);
    loopA.setParentProjectID(loopB.id());

    auto group = [&](int first) { return people.mid(first, 4); };
    // The first group: 37 meetings of two to four of its members, 17 filed under "Альфа"; with the
    // bridge's three meetings it has 40.
    for (int m = 0; m < 37; ++m) {
        QList<Speaker> who = group(0);
        who = who.mid(m % 3, 2 + m % 3);
        Meeting meeting = addMeeting(u"Планёрка %1"_s.arg(m + 1), 2 + m * 7, who);
        if (m < 17)
            meeting.setProjects({alpha});
    }
    // The second and third groups: 12 meetings each, all four members.
    for (int m = 0; m < 12; ++m) {
        addMeeting(u"Дизайн %1"_s.arg(m + 1), 3 + m * 10, group(4));
        Meeting third = addMeeting(u"Продажи %1"_s.arg(m + 1), 5 + m * 12, group(8));
        if (m == 0) {
            third.setProjects({loopA});
            loopMeetingID = third.id();
        }
    }
    // The bridge: meets the first group and the second.
    for (int m = 0; m < 3; ++m) {
        addMeeting(u"Связь А %1"_s.arg(m + 1), 20 + m * 30, {people[12], people[0]});
        addMeeting(u"Связь Б %1"_s.arg(m + 1), 25 + m * 30, {people[12], people[4]});
    }
    // Only with the owner.
    for (int m = 0; m < 2; ++m)
        addMeeting(u"Один на один %1"_s.arg(m + 1), 40 + m * 50, {people[13]});
    // The owner with an unnamed voice only.
    Speaker voice(QUuid::createUuid(), u"Собеседник 1"_s);
    archive.context().insert(voice);
    ownerWithVoiceID = addMeeting(u"Звонок без имён"_s, 1, {voice}).id();

    std::sort(meetings.begin(), meetings.end(),
              [](const Meeting &a, const Meeting &b) { return a.startedAt() < b.startedAt(); });
    archive.context().save();
}

Meeting ContactGraphArchive::addMeeting(const QString &title, double daysAgo, const QList<Speaker> &participants,
                                        double duration)
{
    Meeting meeting = archive.meeting(title, now - daysAgo * day);
    meeting.setDuration(duration);
    QList<Speaker> all{owner};
    all.append(participants);
    meeting.setParticipantSpeakers(all);
    meetings.append(meeting);
    return meeting;
}

Speaker ContactGraphArchive::person(const QString &name) const
{
    for (const Speaker &speaker : people) {
        if (speaker.name() == name)
            return speaker;
    }
    return owner;
}

} // namespace sayloom::testing
