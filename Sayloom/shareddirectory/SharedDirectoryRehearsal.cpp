#include "SharedDirectoryRehearsal.h"

#include "foundation/UnicodeText.h"
#include "recognition/VoiceEmbedding.h"
#include "shareddirectory/DirectoryCrypto.h"
#include "shareddirectory/GitBackend.h"
#include "shareddirectory/SharedDirectoryRepo.h"
#include "shareddirectory/SharedDirectoryTexts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom::SharedDirectoryRehearsal {
namespace {

struct Install {
    GitBackend backend;
    SharedDirectoryRepo repo;
};

Install install(const QString &folder, const QString &name, const QString &teamKey)
{
    const QString workdir = folder + u'/' + name;
    return {GitBackend{.remoteURL = folder + u"/team.git"_s, .workdir = workdir}, SharedDirectoryRepo{workdir, teamKey, name}};
}

} // namespace

RehearsalError RehearsalError::notEnoughPeople(int count)
{
    return RehearsalError(u"Недостаточно данных для репетиции: людей с голосовыми отпечатками — "_s + QString::number(count)
                          + u", нужно хотя бы два. Назовите участников во встречах и повторите."_s);
}

QList<SharedDirectoryStore::PublishableSpeaker> archivePeople(ModelContext &context)
{
    QList<SharedDirectoryStore::PublishableSpeaker> people = SharedDirectoryStore::publishableSpeakers(context, {});
    std::stable_sort(people.begin(), people.end(),
                     [](const auto &x, const auto &y) { return plainStringLess(x.name, y.name); });
    return people;
}

QList<SharedDirectoryStore::PublishableSpeaker> demoPeople()
{
    const QStringList names = {u"Алина Смирнова"_s, u"Борис Кузнецов"_s, u"Вера Соколова"_s, u"Глеб Морозов"_s};
    QList<SharedDirectoryStore::PublishableSpeaker> people;
    for (int k = 0; k < names.size(); ++k) {
        QList<float> first(256, 0.0f), second(256, 0.0f);
        first[50 * k + 1] = 1.0f;
        second[50 * k + 2] = 1.0f;
        people.append({QUuid::createUuid(), names[k], {first, second}, {}, {}, {}});
    }
    return people;
}

SharedDirectoryStore::PublishableSpeaker colleagueVersion(const SharedDirectoryStore::PublishableSpeaker &person)
{
    const QStringList pieces = person.name.split(u' ', Qt::SkipEmptyParts);
    QString name;
    if (pieces.size() < 2) {
        name = person.name + u" (коллега)"_s;
    } else {
        QStringList reversed(pieces.rbegin(), pieces.rend());
        name = reversed.join(u' ');
    }
    QList<QList<float>> prints;
    for (qsizetype p = 0; p < person.prints.size() && p < 2; ++p) {
        QList<float> print = person.prints[p];
        for (qsizetype i = 0; i < print.size(); ++i)
            print[i] = print[i] + float(0.01) * float(std::sin(0.37 * double(i)));
        prints.append(print);
    }
    return {person.speakerID, name, prints, {}, {}, {}};
}

Report run(const QList<SharedDirectoryStore::PublishableSpeaker> &given, bool keepArtifacts)
{
    if (given.size() < 2)
        throw RehearsalError::notEnoughPeople(int(given.size()));
    QTemporaryDir temporary(QDir::tempPath() + u"/sayloom-directory-rehearsal-XXXXXX"_s);
    if (!temporary.isValid())
        throw SimpleError(u"Не удалось создать временную папку для репетиции."_s);
    temporary.setAutoRemove(!keepArtifacts);
    const QString folder = temporary.path();

    // The bare repository; its status counts like every later git step.
    GitBackend git;
    git.workdir = folder;
    git.run({u"init"_s, u"--bare"_s, u"-b"_s, u"main"_s, folder + u"/team.git"_s}, folder);
    const QString teamKey = DirectoryCrypto::newTeamKey();

    const QList<SharedDirectoryStore::PublishableSpeaker> people = given.mid(0, maximumPeople);
    Report report;
    report.peopleTaken = int(people.size());
    if (keepArtifacts)
        report.artifactsPath = folder;
    const qsizetype half = people.size() / 2;
    QList<SharedDirectoryStore::PublishableSpeaker> colleagues = people.mid(0, half);
    std::optional<SharedDirectoryStore::PublishableSpeaker> stranger;
    if (half < people.size()) {
        stranger = people[half];
        colleagues.append(*stranger);
        report.strangerName = stranger->name;
    }
    QList<SharedDirectoryStore::PublishableSpeaker> mine;
    for (const auto &person : people) {
        if (!stranger || person.speakerID != stranger->speakerID)
            mine.append(person);
    }

    const Install colleague = install(folder, u"colleague-mac"_s, teamKey);
    colleague.backend.prepare();
    colleague.repo.openOrCreate();
    QList<SharedDirectoryStore::PublishableSpeaker> spellings;
    for (const auto &person : colleagues) {
        spellings.append(colleagueVersion(person));
        report.colleagueNaming.append({person.name, spellings.last().name});
    }
    colleague.repo.append(SharedDirectoryStore::newFacts(spellings, {}, {}, Date::now()));
    colleague.backend.commitAndPush(u"коллега: первый вклад"_s, colleague.repo.ownPaths());

    const Install me = install(folder, u"my-mac"_s, teamKey);
    me.backend.prepare();
    const auto before = SharedDirectory::resolve(me.repo.readAll().logs);
    me.repo.append(SharedDirectoryStore::newFacts(mine, before, {}, Date::now()));
    me.backend.commitAndPush(u"я: первый вклад"_s, me.repo.ownPaths());
    report.myPublished = int(mine.size());

    const auto records = SharedDirectory::resolve(me.repo.readAll().logs);
    report.records = int(records.size());
    report.recordsIfNothingMerged = int(mine.size() + colleagues.size());
    for (const auto &record : records) {
        const int contributors = int(record.contributorIDs().size());
        if (record.aliases.size() < 2 && contributors < 2)
            continue;
        QStringList aliases;
        for (const auto &alias : record.aliases)
            aliases.append(alias.label);
        report.mergedRecords.append({aliases.isEmpty() ? u"(без имени)"_s : aliases.first(), aliases,
                                     int(record.prints.size()), contributors});
    }

    if (stranger && !stranger->prints.isEmpty()) {
        if (const auto mean = VoiceEmbedding::mean(stranger->prints, stranger->prints.first().size())) {
            const SharedSuggestions::Query query{QUuid::createUuid(), u"Собеседник 2"_s, *mean};
            const auto suggestions =
                SharedSuggestions::match({query}, records, SharedSuggestions::threshold, SharedSuggestions::margin);
            if (!suggestions.isEmpty())
                report.suggestion = suggestions.first();
        }
    }

    QFile blob(folder + u"/colleague-mac/contributors/colleague-mac/facts.jsonl.enc"_s);
    if (blob.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = blob.readAll();
        report.colleagueBlobBytes = bytes.size();
        const QString text = QString::fromUtf8(bytes);
        QStringList names;
        for (const auto &naming : report.colleagueNaming)
            names.append(naming.mine);
        for (const auto &naming : report.colleagueNaming)
            names.append(naming.theirs);
        for (const QString &name : names) {
            if (text.contains(name)) {
                report.leakedName = name;
                break;
            }
        }
    }
    return report;
}

QString reportText(const Report &report, bool demo)
{
    QStringList lines;
    lines << (demo ? u"Репетиция каталога команды на ВЫДУМАННЫХ голосах (архив не открывался)"_s
                   : u"Репетиция каталога команды (всё во временной папке, архив только читался)"_s);
    lines << u"  взято людей: "_s + QString::number(report.peopleTaken);
    lines << QString() << u"1. «Коллега» опубликовал "_s + QString::number(report.colleagueNaming.size())
                              + u" чел. под своими написаниями имён:"_s;
    for (const auto &naming : report.colleagueNaming)
        lines << u"     у меня «"_s + naming.mine + u"» → у него «"_s + naming.theirs + u"»"_s;
    lines << QString() << u"2. Я опубликовал "_s + QString::number(report.myPublished) + u" чел."_s;
    lines << u"   Записей в каталоге: "_s + QString::number(report.records) + u" (было бы "_s
                 + QString::number(report.recordsIfNothingMerged) + u", если бы голоса не сошлись)"_s;
    if (report.records < report.recordsIfNothingMerged)
        lines << u"   → "_s + QString::number(report.recordsIfNothingMerged - report.records)
                     + u" записей схлопнулись ПО ГОЛОСУ, несмотря на разные имена ✅"_s;
    lines << QString() << u"3. Записи с несколькими именами или источниками:"_s;
    for (const auto &merged : report.mergedRecords)
        lines << u"   • показываем «"_s + merged.display + u"»; все имена: "_s + merged.aliases.join(u", "_s)
                     + u"; отпечатков "_s + QString::number(merged.prints) + u", источников "_s
                     + QString::number(merged.contributors);
    if (report.mergedRecords.isEmpty())
        lines << u"   нет — голоса разошлись дальше порога слияния"_s;
    if (report.strangerName) {
        lines << QString() << u"4. Голос, которого я «не знаю» (на самом деле это "_s + *report.strangerName + u"):"_s;
        if (!report.suggestion) {
            lines << u"   Подсказки нет — совпадение неуверенное. Так и задумано: молчание лучше догадки."_s;
        } else {
            const auto &s = *report.suggestion;
            lines << u"   Подсказка: «Похоже, это "_s + s.name + u"» — "_s + SharedDirectoryTexts::strengthText(s.confidence)
                         + u", подтверждают "_s + QString::number(s.contributorCount) + u", расстояние "_s
                         + QString::asprintf("%.3f", double(s.distance));
            if (!s.otherNames.isEmpty())
                lines << u"   Другие имена записи: "_s + s.otherNames.join(u", "_s);
        }
    }
    lines << QString() << u"5. Файл коллеги в репозитории: "_s + QString::number(report.colleagueBlobBytes)
                              + u" Б; имена открытым текстом: "_s
                              + (report.leakedName ? u"НАЙДЕНЫ ❌ ("_s + *report.leakedName + u')' : u"НЕ найдены ✅"_s);
    if (report.artifactsPath)
        lines << QString() << u"Артефакты оставлены: "_s + *report.artifactsPath;
    return lines.join(u'\n') + u'\n';
}

} // namespace sayloom::SharedDirectoryRehearsal
