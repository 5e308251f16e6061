#include "StoreRepairCommands.h"

#include "CommandChain.h"
#include "CommandLineOutput.h"
#include "CommandRunStyles.h"
#include "SingleInstanceGuard.h"

#include "records/Speaker.h"
#include "storage/PersistenceController.h"

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

const QString dryRunOption = u"--dry-run"_s;
const QString dryRunNote = u"Это пробный прогон — ничего не изменено. Повторите без --dry-run.\n"_s;

QString quoted(const QString &text)
{
    return u'«' + text + u'»';
}

int repairParticipants(const ProgramArguments &arguments)
{
    refuseIfAppIsRunning(arguments);
    const PersistenceController::ParticipantRepairReport report = commandStore().repairParticipants();
    QString text = u"Проверено встреч: %1, исправлено: %2, снято призраков: %3\n"_s.arg(report.meetingsScanned)
                       .arg(report.meetingsChanged)
                       .arg(report.ghostsRemoved);
    if (report.ghostsRemoved == 0) {
        text += u"ПРИЗРАЧНЫХ УЧАСТНИКОВ НЕ НАЙДЕНО ✅\n"_s;
    } else {
        for (const auto &[title, names] : report.details)
            text += u"  "_s + quoted(title) + u": убраны "_s + names.join(u", "_s) + u'\n';
    }
    writeStandardOutput(text);
    return 0;
}

int repairNamedSpeakers(const ProgramArguments &arguments)
{
    refuseIfAppIsRunning(arguments);
    const bool dryRun = arguments.contains(dryRunOption);
    const PersistenceController::NamedFlagRepairReport report = commandStore().repairNamedFlags(dryRun);
    QString text = u"Проверено людей: %1, с именем но без флага: %2\n"_s.arg(report.speakersScanned)
                       .arg(report.namesRestored.size());
    if (report.namesRestored.isEmpty()) {
        text += u"ПОТЕРЯННЫХ ИМЁН НЕ НАЙДЕНО ✅\n"_s;
        writeStandardOutput(text);
        return 0;
    }
    const QString verb = dryRun ? u"нашлось"_s : u"восстановлено"_s;
    for (const QString &name : report.namesRestored)
        text += u"  "_s + verb + u": "_s + quoted(name) + u'\n';
    text += dryRun ? dryRunNote : u"Готово. Одинаковые имена могли задвоиться — сведите дубли вручную в «Люди».\n"_s;
    writeStandardOutput(text);
    return 0;
}

QString restoreLine(const QString &requested, const SpeakerStore::RestorePlan &plan, bool dryRun)
{
    if (!plan.name) {
        if (Speaker::isPersonName(requested))
            return u"  "_s + quoted(requested)
                   + u": НЕ НАЙДЕН — этим именем не названа ни одна строка (записи владельца не считаются)\n"_s;
        return u"  "_s + quoted(requested) + u": это плейсхолдер («Я»/«Собеседник N»), а не имя — восстановлению не подлежит\n"_s;
    }
    QStringList parts{u"реплик "_s + QString::number(plan.turns)};
    if (plan.duplicatesFolded > 0)
        parts.append((dryRun ? u"схлопнётся записей: "_s : u"схлопнуто записей: "_s)
                     + QString::number(plan.duplicatesFolded + 1) + u" → 1"_s);
    if (plan.needsFlag)
        parts.append(dryRun ? u"вернётся в «Люди»"_s : u"возвращён в «Люди»"_s);
    if (plan.duplicatesFolded <= 0 && !plan.needsFlag)
        parts.append(u"уже в порядке, ничего не требуется"_s);
    return u"  "_s + quoted(*plan.name) + u": "_s + parts.join(u", "_s) + u'\n';
}

int restorePerson(const ProgramArguments &arguments)
{
    // Names are the arguments right after the option, up to the first option.
    const QStringList names = arguments.positionalList(u"--restore-person");
    if (names.isEmpty()) {
        writeStandardError(u"Использование: --restore-person \"Имя Фамилия\" [\"Ещё имя\" …] [--dry-run]\n"_s);
        return 1;
    }
    refuseIfAppIsRunning(arguments);
    const bool dryRun = arguments.contains(dryRunOption);
    const QList<PersistenceController::PersonRestore> results = commandStore().restorePeople(names, dryRun);
    QString text;
    for (const auto &[requested, plan] : results)
        text += restoreLine(requested, plan, dryRun);
    if (dryRun)
        text += dryRunNote;
    writeStandardOutput(text);
    return 0;
}

} // namespace

PersistenceController &commandStore()
{
    ensureCommandLineApplication();
    return PersistenceController::openShared();
}

void addStoreRepairCommands(CommandChain &chain)
{
    chain.add({.position = {CommandStage::Chain, 25},
               .names = {u"--repair-participants"_s},
               .synopsis = u"--repair-participants [--force]"_s,
               .summary = u"убрать из встреч участников, у которых в них нет ни одной реплики"_s,
               .matches = Command::whenPresent(u"--repair-participants"_s),
               .run = repairParticipants});
    chain.add({.position = {CommandStage::Chain, 26},
               .names = {u"--repair-named-speakers"_s},
               .synopsis = u"--repair-named-speakers [--dry-run] [--force]"_s,
               .summary = u"вернуть в «Люди» людей с именем, потерявших отметку"_s,
               .matches = Command::whenPresent(u"--repair-named-speakers"_s),
               .run = repairNamedSpeakers});
    chain.add({.position = {CommandStage::Chain, 27},
               .names = {u"--restore-person"_s},
               .synopsis = u"--restore-person \"Имя\" … [--dry-run] [--force]"_s,
               .summary = u"свести записи одного человека по имени в одну и вернуть в «Люди»"_s,
               .matches = Command::whenPresent(u"--restore-person"_s),
               .run = restorePerson});
}

} // namespace sayloom
