#include "settingswindow/VoiceprintTransfer.h"

#include "recognition/SpeakerStore.h"
#include "records/Speaker.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

using namespace Qt::StringLiterals;

namespace sayloom::VoiceprintTransfer {

namespace {

Alert warning(const QString &title, const QString &text)
{
    return {Alert::Style::warning, title, text};
}

QString describe(const std::exception_ptr &error)
{
    return describeException(error);
}

} // namespace

QString exportPanelMessage(int peopleCount, bool ownVoiceLeftOut)
{
    QString message = u"Файл содержит голосовые отпечатки — это биометрические данные. "_s
                      u"Передавайте его только доверенным людям. Людей в файле: "_s
                      + QString::number(peopleCount) + u'.';
    if (ownVoiceLeftOut)
        message += u"\n\nВаш голос не включён: задайте своё имя в «Профиль», чтобы поделиться им."_s;
    return message;
}

std::variant<ExportPlan, Alert> prepareExport(ModelContext &context, Date now)
{
    QList<Speaker> named;
    try {
        FetchDescriptor<Speaker> descriptor;
        descriptor.predicate = Predicate::equal(u"isNamed"_s, true);
        named = context.fetch(descriptor);
    } catch (const std::exception &) {
        // An archive that cannot be read has nothing to export.
    }
    const VoiceprintExchange::VoiceprintExportFile file = VoiceprintExchange::export_(named, now);
    if (file.people.isEmpty()) {
        return warning(u"Нет отпечатков для экспорта"_s,
                       u"Ни у одного названного человека пока нет голосового отпечатка. Они появляются после "
                       u"расшифровки встреч."_s);
    }
    const std::optional<Speaker> owner = SpeakerStore::localUser(context);
    ExportPlan plan;
    plan.peopleCount = int(file.people.size());
    plan.ownVoiceLeftOut = owner && isOwnerAlias(owner->name());
    try {
        plan.data = VoiceprintExchange::encode(file);
    } catch (const std::exception &) {
        return warning(u"Не удалось подготовить файл"_s, describe(std::current_exception()));
    }
    plan.suggestedFileName = VoiceprintExchange::suggestedFileName(now);
    plan.panelMessage = exportPanelMessage(plan.peopleCount, plan.ownVoiceLeftOut);
    return plan;
}

std::optional<Alert> writeExport(const ExportPlan &plan, const QString &path)
{
    try {
        VoiceprintExchange::writeFile(path, plan.data);
    } catch (const std::exception &) {
        return warning(u"Не удалось сохранить файл"_s, describe(std::current_exception()));
    }
    return std::nullopt;
}

QString importSummary(const VoiceprintExchange::ImportReport &report)
{
    QString text = u"Новых людей: "_s + QString::number(report.created) + u'\n' + u"Дополнено существующих: "_s
                   + QString::number(report.merged) + u'\n' + u"Добавлено отпечатков: "_s
                   + QString::number(report.printsAdded);
    if (report.skipped >= 1)
        text += u"\nПропущено записей: "_s + QString::number(report.skipped);
    return text;
}

Alert importFile(const QString &path, ModelContext &context, const std::function<void()> &snapshot)
{
    VoiceprintExchange::VoiceprintExportFile file;
    try {
        file = VoiceprintExchange::readFile(path);
    } catch (const std::exception &) {
        return warning(u"Не удалось прочитать файл"_s, describe(std::current_exception()));
    }
    if (snapshot)
        snapshot();
    const VoiceprintExchange::ImportReport report = SpeakerStore::importVoiceprints(file, context);
    try {
        context.save();
    } catch (const std::exception &error) {
        context.rollback();
        StoreHealth::shared().recordSaveFailure(error, u"импорт голосовых отпечатков"_s);
        return warning(u"Не удалось сохранить импорт"_s, describe(std::current_exception()));
    }
    return {Alert::Style::informational, u"Импорт завершён"_s, importSummary(report)};
}

} // namespace sayloom::VoiceprintTransfer
