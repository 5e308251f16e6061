#include "VoiceprintAuditCommand.h"

#include "CommandChain.h"
#include "CommandLineOutput.h"
#include "SingleInstanceGuard.h"
#include "StoreRepairCommands.h"

#include "foundation/UuidText.h"
#include "storage/PersistenceController.h"

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

// The threshold the recognition back-test matches with, shown beside every inconsistent set.
constexpr double backTestThreshold = 0.30;

QString severityMark(VoiceprintAudit::Severity severity)
{
    return severity == VoiceprintAudit::Severity::critical ? u"‼️ "_s : u"⚠️ "_s;
}

QString meetingLabel(const std::optional<QUuid> &meetingID)
{
    return meetingID ? uuidText(*meetingID).left(8) : u"—"_s;
}

QString kindText(const VoiceprintAudit::OutlierKind &kind)
{
    if (const auto *other = std::get_if<VoiceprintAudit::OutlierKind::SoundsLike>(&kind.value))
        return u"  [🔀 звучит как «"_s + other->name + u"» "_s + QString::asprintf("%.3f", double(other->distance))
               + u" — разобрать встречу]"_s;
    if (std::holds_alternative<VoiceprintAudit::OutlierKind::Junk>(kind.value))
        return u"  [🗑️ шум — убрать]"_s;
    return u"  [✅ норм. разброс]"_s;
}

int auditVoiceprints(const ProgramArguments &arguments)
{
    refuseIfAppIsRunning(arguments);
    // A store that cannot be read ends the command with its error (status 1): an unreadable
    // gallery must not pass for a clean one.
    const VoiceprintAudit::Report report =
        VoiceprintAudit::auditGallery(VoiceprintAudit::namedSpeakerPrints(commandStore().container().mainContext()));
    writeStandardOutput(voiceprintAuditText(report));
    return 0;
}

} // namespace

QString voiceprintAuditText(const VoiceprintAudit::Report &report)
{
    if (report.isClean())
        return u"ЧИСТО — подозрительных отпечатков не найдено ✅\n"_s;
    QString text;
    if (!report.incoherences.isEmpty()) {
        text += u"ВОЗМОЖНО ОШИБОЧНЫЕ ОТПЕЧАТКИ (голос человека рассогласован):\n"_s;
        for (const VoiceprintAudit::Incoherence &set : report.incoherences) {
            text += u"  "_s + severityMark(set.severity) + u'«' + set.name + u"»: внутр. расстояние "_s
                    + QString::asprintf("%.3f (порог %.2f)", double(set.maxPairwise), backTestThreshold);
            if (set.outlier)
                text += u" → снимок №"_s + QString::number(set.outlier->index + 1) + u" [встреча "_s
                        + meetingLabel(set.outlier->meetingID) + u"] выпадает (ср. "_s
                        + QString::asprintf("%.3f", double(set.outlier->meanDistance)) + u')';
            if (set.outlierKind)
                text += kindText(*set.outlierKind);
            text += u'\n';
        }
    }
    if (!report.proximities.isEmpty()) {
        text += u"ПОХОЖИЕ ЛЮДИ (распознаются друг за друга — возможно, один человек):\n"_s;
        for (const VoiceprintAudit::Proximity &pair : report.proximities)
            text += u"  "_s + severityMark(pair.severity) + u'«' + pair.aName + u"» ↔ «"_s + pair.bName
                    + u"»: похожесть "_s
                    + QString::asprintf("%.3f · ближайший снимок %.3f", double(pair.centroidDistance),
                                        double(pair.minDistance))
                    + u'\n';
    }
    if (!report.noPrint.isEmpty()) {
        text += u"БЕЗ ОТПЕЧАТКОВ (названы, но не узнаются по голосу):\n"_s;
        for (const VoiceprintAudit::SpeakerRef &person : report.noPrint)
            text += u"  • "_s + person.name + u'\n';
    }
    return text;
}

void addVoiceprintAuditCommand(CommandChain &chain)
{
    chain.add({.position = {CommandStage::Chain, 24},
               .names = {u"--audit-voiceprints"_s},
               .synopsis = u"--audit-voiceprints [--force]"_s,
               .summary = u"проверить голосовые отпечатки названных людей"_s,
               .matches = Command::whenPresent(u"--audit-voiceprints"_s),
               .run = auditVoiceprints});
}

} // namespace sayloom
