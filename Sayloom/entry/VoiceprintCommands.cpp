#include "VoiceprintCommands.h"

#include "CommandChain.h"
#include "CommandLineOutput.h"
#include "SingleInstanceGuard.h"
#include "StoreRepairCommands.h"

#include "capture/RecordingLifecycleLog.h"

#include "appstate/StoreLookups.h"
#include "foundation/Error.h"
#include "foundation/UuidText.h"
#include "recognition/RecognitionHealthInputBuilder.h"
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

// The first 8 characters of the meeting id; a print of unknown origin is an old one.
QString printMeetingLabel(const std::optional<QUuid> &meetingID)
{
    return meetingID ? uuidText(*meetingID).left(8) : u"—(старый)"_s;
}

QHash<QUuid, QString> namesOf(const RecognitionHealth::Report &report)
{
    QHash<QUuid, QString> names;
    for (const RecognitionHealth::SpeakerHealth &health : report.speakerHealth)
        names.insert(health.id, health.name);
    return names;
}

QString nameOr(const QHash<QUuid, QString> &names, const QUuid &id, const QString &fallback)
{
    const auto found = names.constFind(id);
    return found != names.cend() ? *found : fallback;
}

int printRecognitionHealth(const ProgramArguments &arguments)
{
    refuseIfAppIsRunning(arguments);
    // A store that cannot be read throws here and ends the command with status 1.
    const RecognitionHealth::Report report = RecognitionHealthInputBuilder::report(commandStore().container().mainContext());
    writeStandardOutput(recognitionHealthText(report));
    return 0;
}

int removeOutlierPrints(const ProgramArguments &arguments)
{
    refuseIfAppIsRunning(arguments);
    const bool dryRun = arguments.contains(dryRunOption);
    PersistenceController &store = commandStore();
    ModelContext &context = store.container().mainContext();
    const RecognitionHealth::Report report = RecognitionHealthInputBuilder::report(context);
    const OutlierPrintPlan plan = OutlierPrintPlan::of(report);
    if (plan.isEmpty()) {
        writeStandardOutput(u"Загрязнённых наборов не найдено — удалять нечего ✅\n"_s);
        return 0;
    }
    if (!dryRun)
        store.snapshotNow();
    const auto [text, count] = carryOut(plan, namesOf(report), context, dryRun);
    writeStandardOutput(text);
    if (dryRun) {
        writeStandardOutput(u"Сухой прогон: к удалению "_s + QString::number(count) + u" снимков, база не тронута.\n"_s);
        return 0;
    }
    saveOrEnd(context, u"ОШИБКА сохранения — база НЕ изменена: "_s);
    writeStandardOutput(u"Убрано снимков: "_s + QString::number(count) + u". Резервная копия сделана до правки.\n"_s
                        u"Если у человека в наборе больше одного выброса, повторный запуск найдёт следующий.\n"_s);
    return 0;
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

// Numbers go out as the C library prints them (C locale, halves to even).
QString recognitionHealthText(const RecognitionHealth::Report &report)
{
    using namespace RecognitionHealth;
    const QHash<QUuid, QString> names = namesOf(report);
    const auto name = [&names](const QUuid &id) { return nameOr(names, id, u"—"_s); };
    QString text = u"Проверено встреч: "_s + QString::number(report.coveredMeetings) + u", пропущено (без эмбеддингов): "_s
                   + QString::number(report.skippedMeetings) + u'\n';
    if (report.thinQueries > 0)
        text += u"Не проверено голосов: "_s + QString::number(report.thinQueries) + u" — меньше "_s
                + QString::number(int(standardMinSpeech)) + u"с речи (вывод был бы шумом)\n"_s;
    if (report.findings.isEmpty())
        return text + u"ПРОБЛЕМ УЗНАВАНИЯ НЕ НАЙДЕНО ✅\n"_s;
    text += u"ДИАГНОЗЫ (причина → лекарство):\n"_s;
    for (const Finding &finding : report.findings) {
        if (const auto *set = std::get_if<Diagnosis::ContaminatedSet>(&finding.diagnosis.value)) {
            text += u"  🧬 загрязнён набор «"_s + name(set->speakerID) + u"»: выброс №"_s
                    + QString::number(set->outlierPrintIndex + 1) + u" [встреча "_s + printMeetingLabel(set->outlierMeetingID)
                    + u"], разброс "_s + RecordingLifecycleLog::number("%.2f", double(set->spread)) + u" → убрать выброс\n"_s;
        } else if (const auto *meeting = std::get_if<Diagnosis::MislabeledMeeting>(&finding.diagnosis.value)) {
            text += u"  🏷️ битая разметка [встреча "_s + uuidText(meeting->meetingID).left(8) + u"]: голос «"_s
                    + name(meeting->suspectSpeakerID) + u"» звучит как «"_s + name(meeting->soundsLikeID)
                    + u"» → переназначить реплики\n"_s;
        } else if (const auto *pair = std::get_if<Diagnosis::LookAlike>(&finding.diagnosis.value)) {
            text += u"  👥 похожие «"_s + name(pair->aID) + u"»↔«"_s + name(pair->bID) + u"» ("_s
                    + RecordingLifecycleLog::number("%.2f", double(pair->centroidDistance)) + u"): "_s
                    + (pair->separatesInBacktest ? u"узнаются верно — оставить"_s : u"модель не различает — нужен контекст"_s)
                    + u'\n';
        }
    }
    return text;
}

OutlierPrintPlan OutlierPrintPlan::of(const RecognitionHealth::Report &report)
{
    using namespace RecognitionHealth;
    OutlierPrintPlan plan;
    for (const Finding &finding : report.findings) {
        const auto *removal = std::get_if<RecommendedAction::RemoveOutlierPrint>(&finding.action.value);
        if (!removal)
            continue;
        if (!plan.positions.contains(removal->speakerID))
            plan.people.append(removal->speakerID);
        plan.positions[removal->speakerID].insert(removal->printIndex);
        if (const auto *set = std::get_if<Diagnosis::ContaminatedSet>(&finding.diagnosis.value))
            plan.labels.insert({removal->speakerID, removal->printIndex}, printMeetingLabel(set->outlierMeetingID));
    }
    return plan;
}

std::pair<QString, int> carryOut(const OutlierPrintPlan &plan, const QHash<QUuid, QString> &names, ModelContext &context,
                                 bool dryRun)
{
    QString text;
    int count = 0;
    for (const QUuid &id : plan.people) {
        std::optional<Speaker> person = StoreLookups::fetchSpeaker(id, context);
        if (!person) {
            text += u"  ⚠️ спикер "_s + nameOr(names, id, uuidText(id)) + u" не найден — пропущен\n"_s;
            continue;
        }
        for (const int index : plan.positions.value(id)) {
            const QString label = plan.labels.value({id, index}, u"—"_s);
            const QString number = QString::number(index + 1);
            if (dryRun) {
                text += u"  [план] «"_s + person->name() + u"»: снимок №"_s + number + u" [встреча "_s + label + u"]\n"_s;
            } else {
                person->removeVoiceprint(index);
                text += u"  🗑️ «"_s + person->name() + u"»: убран снимок №"_s + number + u" [встреча "_s + label + u"]\n"_s;
            }
            ++count;
        }
    }
    return {text, count};
}

void addVoiceprintCommands(CommandChain &chain)
{
    chain.add({.position = {CommandStage::Chain, 33},
               .names = {u"--recognition-health"_s},
               .synopsis = u"--recognition-health [--force]"_s,
               .summary = u"проверить узнавание голосов по архиву: причины ошибок и что исправить"_s,
               .matches = Command::whenPresent(u"--recognition-health"_s),
               .run = printRecognitionHealth});
    chain.add({.position = {CommandStage::Chain, 34},
               .names = {u"--remove-outlier-prints"_s},
               .synopsis = u"--remove-outlier-prints [--dry-run] [--force]"_s,
               .summary = u"убрать выбросы из загрязнённых наборов отпечатков"_s,
               .matches = Command::whenPresent(u"--remove-outlier-prints"_s),
               .run = removeOutlierPrints});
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
