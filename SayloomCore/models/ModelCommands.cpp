#include "ModelCommands.h"

#include "ASRModelTarget.h"
#include "MirrorModelDownloader.h"
#include "ModelDownloader.h"
#include "ModelFiles.h"
#include "ModelPrefetch.h"

#include "foundation/Date.h"
#include "speech/ModelFetchGate.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace sayloom::ModelCommands {
namespace {

class Printer {
public:
    explicit Printer(const Context &context) : m_print(context.print) {}
    void operator()(const QString &line)
    {
        m_result.lines.append(line);
        if (m_print)
            m_print(line);
    }
    Result finish(int exitCode)
    {
        m_result.exitCode = exitCode;
        return m_result;
    }

private:
    std::function<void(const QString &)> m_print;
    Result m_result;
};

QString workingDirectoryOf(const Context &context)
{
    return context.workingDirectory.isEmpty() ? QDir::currentPath() : context.workingDirectory;
}

QString sourceOf(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument.startsWith(QStringLiteral("--source="))) {
            QString value = argument;
            value.remove(QStringLiteral("--source="));
            return value;
        }
    }
    return QStringLiteral("auto");
}

QString byteMegabytes(qint64 bytes)
{
    return QString::number(bytes / 1000000);
}

} // namespace

QString Result::text() const
{
    QString text;
    for (const QString &line : lines)
        text += line + u'\n';
    return text;
}

std::optional<QString> ProgressMeter::line(double fraction, qint64 received, qint64 expected, const QString &phaseText)
{
    if (!std::isfinite(fraction))
        return std::nullopt;
    const auto percent = qint64(std::trunc(fraction * 100));
    {
        std::lock_guard lock(m_mutex);
        if (percent != 100 && percent < m_lastPercent + m_step)
            return std::nullopt;
        m_lastPercent = percent;
    }
    QString text = QStringLiteral("  ") + QString::number(percent) + u'%';
    if (expected >= 1)
        text += QStringLiteral("  ") + byteMegabytes(received) + u'/' + byteMegabytes(expected) + QStringLiteral(" МБ");
    if (!phaseText.isNull())
        text += QStringLiteral("  ") + phaseText;
    return text;
}

QString destinationFolder(const QStringList &arguments, const QString &modelFolder, const QString &workingDirectory)
{
    const qsizetype to = arguments.indexOf(QStringLiteral("--to"));
    if (to < 0 || to + 1 >= arguments.size())
        return modelFolder;
    const QDir base(workingDirectory.isEmpty() ? QDir::currentPath() : workingDirectory);
    return QDir::cleanPath(base.absoluteFilePath(arguments[to + 1]) + u'/' + QFileInfo(modelFolder).fileName());
}

Result modelStatus(const Context &context)
{
    Printer print(context);
    const ModelSettings &settings = context.settings;
    const ASRModelTarget selected = ASRModelTarget::selected(settings);
    QList<ASRModelTarget> targets{ASRModelTarget::whisper(settings.whisperModel)};
    for (const ParakeetModel model : ParakeetModels::allModels())
        targets.append(ASRModelTarget::parakeet(model));
    for (const ASRModelTarget &target : targets) {
        print(target.displayName() + (target == selected ? QStringLiteral(" (активный движок)") : QString())
              + QStringLiteral(": ") + (target.isInstalled(settings) ? QStringLiteral("скачана") : QStringLiteral("НЕ скачана")));
        print(QStringLiteral("  ") + target.folderURL(settings));
    }
    const ASRModelTarget effective = ASRModelTarget::effective(settings);
    if (effective != selected)
        print(QStringLiteral("сейчас расшифровывает: ") + effective.displayName() + QStringLiteral(" — пока ")
              + selected.displayName() + QStringLiteral(" не скачана"));
    const bool nemotronInstalled = context.nemotronInstalled ? context.nemotronInstalled(context.nemotronFolder)
                                                             : ASRModelTarget::isModelFolderComplete(context.nemotronFolder);
    print(QStringLiteral("Nemotron 3 Diarization (диаризация ") + context.diarizerEngine + QStringLiteral(", ")
          + (context.diarizerUsesNemotron ? QStringLiteral("нужна") : QStringLiteral("не нужна")) + QStringLiteral("): ")
          + (nemotronInstalled ? QStringLiteral("скачана") : QStringLiteral("НЕ скачана")));
    print(QStringLiteral("  ") + context.nemotronFolder);
    print(QStringLiteral("авто-скачивание при запуске: ") + (settings.autoDownloadModel ? QStringLiteral("вкл") : QStringLiteral("выкл")));
    // The start-up download's decision, without any effect.
    ModelPrefetch &prefetch = context.prefetch ? *context.prefetch : ModelPrefetch::shared();
    const ModelPrefetch::Decision decision = prefetch.decide(false, false, Date::now(), selected, settings);
    print(QStringLiteral("решение для активного движка: ") + ModelPrefetch::decisionText(decision));
    return print.finish(0);
}

QCoro::Task<Result> fetchModel(QStringList arguments, Context context)
{
    Printer print(context);
    const ModelSettings settings = context.settings;
    const ASRModelTarget target = ASRModelTarget::selected(settings);
    const QString source = sourceOf(arguments);
    const QString destination = destinationFolder(arguments, target.folderURL(settings), workingDirectoryOf(context));
    print(QStringLiteral("модель: ") + target.displayName());
    print(QStringLiteral("источник: ") + source + QStringLiteral("   зеркало: ") + settings.modelMirrorBase);
    print(QStringLiteral("папка: ") + destination);
    if (arguments.contains(QStringLiteral("--to")) && source != u"mirror") {
        print(QStringLiteral("✗ --to работает только с --source=mirror: остальные источники пишут в свой кэш"));
        co_return print.finish(2);
    }

    auto meter = std::make_shared<ProgressMeter>(5);
    ModelProgressHandler progress = [meter, &print](const ModelProgressReport &report) {
        const QString phase = report.phase ? report.phase->description() : QString();
        if (const auto line = meter->line(report.fraction, report.received, report.expected, phase))
            print(*line);
    };
    auto job = [source, target, destination, settings, progress]() -> QCoro::Task<> {
        if (source == u"mirror")
            return MirrorModelDownloader::downloadParakeet(target, destination, settings.modelMirrorBase, progress);
        if (source == u"hf") {
            if (const auto model = target.parakeetModel())
                return ParakeetModelDownloader::downloadFromHub(*model, settings, progress);
            return ModelDownloader::downloadWhisper(*target.whisperVariant(), settings, progress);
        }
        return ModelDownloader::download(target, settings, progress);
    };
    QString failure;
    try {
        co_await ModelFetchGate::shared().withLock(job);
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (!failure.isNull()) {
        print(QStringLiteral("✗ не удалось: ") + failure);
        co_return print.finish(1);
    }
    if (ASRModelTarget::isModelFolderComplete(destination)) {
        print(QStringLiteral("✓ модель на месте и полна"));
        co_return print.finish(0);
    }
    print(QStringLiteral("✗ набор неполон"));
    co_return print.finish(1);
}

Result installModel(const QStringList &arguments, const Context &context)
{
    Printer print(context);
    const ModelSettings &settings = context.settings;
    const qsizetype option = arguments.indexOf(QStringLiteral("--install-model"));
    const QString archive = option >= 0 ? arguments.value(option + 1) : QString();
    const QString path = QDir(workingDirectoryOf(context)).absoluteFilePath(archive);
    const ASRModelTarget target = MirrorModelDownloader::inspectArchive(path, settings).value_or(ASRModelTarget::selected(settings));
    const QString destination = destinationFolder(arguments, target.folderURL(settings), workingDirectoryOf(context));
    print(QStringLiteral("архив: ") + archive);
    print(QStringLiteral("папка: ") + destination);
    try {
        MirrorModelDownloader::installArchive(path, target, destination, {});
    } catch (...) {
        print(QStringLiteral("✗ не удалось: ") + describeException(std::current_exception()));
        return print.finish(1);
    }
    if (ASRModelTarget::isModelFolderComplete(destination)) {
        print(QStringLiteral("✓ модель установлена"));
        return print.finish(0);
    }
    print(QStringLiteral("✗ набор неполон"));
    return print.finish(1);
}

Result deleteModel(const QStringList &arguments, const Context &context)
{
    Printer print(context);
    const ModelSettings &settings = context.settings;
    const ASRModelTarget target = ASRModelTarget::selected(settings);
    const QString destination = destinationFolder(arguments, target.folderURL(settings), workingDirectoryOf(context));
    print(QStringLiteral("папка: ") + destination);
    if (!ModelFiles::exists(destination)) {
        print(QStringLiteral("модели там нет — удалять нечего"));
        return print.finish(0);
    }
    try {
        ModelFiles::removePathOrThrow(destination);
    } catch (...) {
        print(QStringLiteral("✗ не удалось удалить: ") + describeException(std::current_exception()));
        return print.finish(1);
    }
    print(ModelFiles::exists(destination) ? QStringLiteral("✗ папка на месте") : QStringLiteral("✓ модель удалена"));
    return print.finish(0);
}

} // namespace sayloom::ModelCommands
