#include "VoiceprintCommands.h"

#include "CommandChain.h"
#include "CommandLineOutput.h"
#include "SingleInstanceGuard.h"
#include "StoreRepairCommands.h"

#include "foundation/Error.h"
#include "foundation/UuidText.h"
#include "recognition/SpeakerStore.h"
#include "recognition/VoiceprintExchange.h"
#include "records/Meeting.h"
#include "records/Speaker.h"
#include "storage/PersistenceController.h"
#include "store/ModelContext.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

const QString dryRunOption = u"--dry-run"_s;

template <class T>
QList<T> fetchedOrNone(ModelContext &context)
{
    try {
        return context.fetch(FetchDescriptor<T>{});
    } catch (const std::exception &) {
        return {};
    }
}

// Saves the command's one change; a failure undoes it in the context and ends the run (status 1).
void saveOrEnd(ModelContext &context, const QString &failurePrefix)
{
    try {
        context.save();
    } catch (const std::exception &) {
        context.rollback();
        writeStandardOutput(failurePrefix + describeException(std::current_exception()) + u'\n');
        throw CommandExit(1);
    }
}

QString meetingLabel(const Meeting &meeting)
{
    return uuidText(meeting.id()).left(8) + u" «"_s + meeting.title() + u'»';
}

int removeMeetingPrints(const ProgramArguments &arguments)
{
    refuseIfAppIsRunning(arguments);
    QStringList values;
    const qsizetype at = arguments.optionIndex(u"--remove-meeting-prints").value_or(arguments.size());
    for (qsizetype i = at + 1; i < arguments.size(); ++i) {
        if (!arguments.at(i).startsWith(u"--"))
            values.append(arguments.at(i));
    }
    if (values.size() < 2) {
        writeStandardOutput(u"Использование: --remove-meeting-prints \"<Имя>\" <id-встречи> [<id-встречи>…] [--dry-run]\n"_s);
        return 1;
    }
    const bool dryRun = arguments.contains(dryRunOption);
    PersistenceController &store = commandStore();
    writeStandardOutput(u"путь базы: "_s + store.storeURL() + u'\n');
    ModelContext &context = store.container().mainContext();

    const QString name = values.first();
    QList<Speaker> people;
    for (const Speaker &speaker : fetchedOrNone<Speaker>(context)) {
        if (speaker.name() == name && !speaker.isLocalUser())
            people.append(speaker);
    }
    if (people.size() != 1) {
        writeStandardOutput(u"Человек «"_s + name + u"» не найден однозначно (совпадений: "_s
                            + QString::number(people.size()) + u") — база не тронута.\n"_s);
        return 1;
    }
    Speaker person = people.first();

    const QList<Meeting> meetings = fetchedOrNone<Meeting>(context);
    QList<Meeting> chosen;
    for (qsizetype i = 1; i < values.size(); ++i) {
        const QString prefix = values[i].toLower();
        QList<Meeting> matching;
        for (const Meeting &meeting : meetings) {
            if (uuidText(meeting.id()).toLower().startsWith(prefix))
                matching.append(meeting);
        }
        if (matching.size() != 1) {
            writeStandardOutput(u"Встреча «"_s + values[i] + u"» не найдена однозначно (совпадений: "_s
                                + QString::number(matching.size()) + u") — база не тронута.\n"_s);
            return 1;
        }
        chosen.append(matching.first());
    }

    writeStandardOutput(u"«"_s + person.name() + u"»: отпечатков "_s + QString::number(person.voiceprints().size()) + u'\n');
    if (!dryRun)
        store.snapshotNow();
    qsizetype removed = 0;
    for (const Meeting &meeting : chosen) {
        const QString label = meetingLabel(meeting);
        if (!person.hasVoiceprint(meeting.id())) {
            writeStandardOutput(u"  — "_s + label + u": отпечатка с этой встречи нет\n"_s);
        } else if (dryRun) {
            writeStandardOutput(u"  [план] убрать отпечаток встречи "_s + label + u'\n');
        } else {
            removed += person.removeVoiceprints(meeting.id()).size();
            writeStandardOutput(u"  🗑️ убран отпечаток встречи "_s + label + u'\n');
        }
    }
    if (dryRun) {
        writeStandardOutput(u"Сухой прогон — база не тронута.\n"_s);
        return 0;
    }
    saveOrEnd(context, u"ОШИБКА сохранения — база НЕ изменена: "_s);
    writeStandardOutput(u"Убрано: "_s + QString::number(removed) + u"; осталось отпечатков: "_s
                        + QString::number(person.voiceprints().size()) + u". Резервная копия сделана до правки.\n"_s);
    return 0;
}

int importVoiceprints(const ProgramArguments &arguments)
{
    refuseIfAppIsRunning(arguments);
    const QString path = arguments.optionValue(u"--import-voiceprints").value_or(QString());
    VoiceprintExchange::VoiceprintExportFile file;
    try {
        file = VoiceprintExchange::readFile(path);
    } catch (const std::exception &) {
        writeStandardOutput(u"⚠️ Не удалось прочитать файл: "_s + describeException(std::current_exception()) + u'\n');
        return 1;
    }
    PersistenceController &store = commandStore();
    store.snapshotNow();
    ModelContext &context = store.container().mainContext();
    const VoiceprintExchange::ImportReport report = SpeakerStore::importVoiceprints(file, context);
    saveOrEnd(context, u"⚠️ Не удалось сохранить импорт: "_s);
    QString text = u"  новых людей: "_s + QString::number(report.created) + u"\n  дополнено существующих: "_s
                   + QString::number(report.merged) + u"\n  добавлено отпечатков: "_s + QString::number(report.printsAdded) + u'\n';
    if (report.skipped >= 1)
        text += u"  пропущено записей: "_s + QString::number(report.skipped) + u'\n';
    writeStandardOutput(text);
    return 0;
}

} // namespace

void addVoiceprintCommands(CommandChain &chain)
{
    chain.add({.position = {CommandStage::Chain, 35},
               .names = {u"--remove-meeting-prints"_s},
               .synopsis = u"--remove-meeting-prints \"<Имя>\" <id-встречи> [<id-встречи>…] [--dry-run] [--force]"_s,
               .summary = u"убрать у человека отпечатки, снятые на данных встречах"_s,
               .matches = Command::whenPresent(u"--remove-meeting-prints"_s),
               .run = removeMeetingPrints});
    chain.add({.position = {CommandStage::Chain, 66},
               .names = {u"--import-voiceprints"_s},
               .synopsis = u"--import-voiceprints <файл> [--force]"_s,
               .summary = u"добавить голосовые отпечатки из файла обмена"_s,
               .matches = Command::whenValues(u"--import-voiceprints"_s, 1),
               .run = importVoiceprints});
}

} // namespace sayloom
