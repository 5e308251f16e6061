#include "EchoDirectionCommand.h"

#include "CommandChain.h"
#include "CommandLineOutput.h"
#include "CommandRunStyles.h"
#include "ProgramArguments.h"

#include "foundation/UnicodeText.h"
#include "settings/AppSettings.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace EchoDirection {

namespace {

// Recordings beyond four hours are not examined window by window.
constexpr double windowedSeconds = 14400;

} // namespace

QStringList folders(const ProgramArguments &arguments)
{
    QStringList result;
    const std::optional<qsizetype> option = arguments.optionIndex(u"--echo-direction");
    if (!option)
        return result;
    for (qsizetype i = *option + 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!ProgramArguments::isOption(argument) && !ProgramArguments::decimalValue(argument))
            result.append(argument);
    }
    return result;
}

std::optional<double> windowLength(const ProgramArguments &arguments)
{
    const std::optional<QString> value = arguments.optionValue(u"--echo-window");
    if (!value)
        return std::nullopt;
    const std::optional<double> seconds = ProgramArguments::decimalValue(*value);
    if (!seconds || !(*seconds > 0))
        return std::nullopt;
    return seconds;
}

QString resolvedFolder(const QString &entry)
{
    if (entry.startsWith(u'/'))
        return entry;
    return QDir(AppSettings::StorageLocation::current().recordingsRoot).filePath(entry);
}

QString label(const QString &folder)
{
    return leadingGraphemes(QFileInfo(QDir::cleanPath(folder)).fileName(), 8);
}

QString wholeLine(const QString &label, const std::optional<NearEcho::Verdict> &verdict)
{
    if (!verdict)
        return label + u"  дорожку не прочесть"_s;
    if (!verdict->estimate)
        return label + u"  копии собеседника в микрофоне не видно"_s;
    const NearEcho::Estimate &estimate = *verdict->estimate;
    return label
           + QString::asprintf("  сдвиг %+.2f с  ослабление %+.1f дБ  голосов %lld/%lld (окон %lld)  только мик %.0f%%  "
                               "только сист %.0f%%  → ",
                               estimate.lag, double(estimate.gain), static_cast<long long>(estimate.votes),
                               static_cast<long long>(estimate.strongWindows), static_cast<long long>(estimate.windows),
                               estimate.micOnly * 100.0, estimate.systemOnly * 100.0)
           + (verdict->confirmed ? u"НАШЕ эхо"_s : u"не наше"_s);
}

QString windowLine(const QString &label, const QList<NearEcho::Span> &windows, const QList<NearEcho::Verdict> &verdicts)
{
    QStringList entries;
    for (qsizetype i = 0; i < windows.size() && i < verdicts.size(); ++i) {
        const std::optional<NearEcho::Estimate> &estimate = verdicts[i].estimate;
        if (!estimate)
            continue;
        entries.append(QString::asprintf("%.0f′ %+.2f/%+.0fдБ/%.0f%%", windows[i].first / 60.0, estimate->lag,
                                         double(estimate->gain), estimate->micOnly * 100.0)
                       + (verdicts[i].confirmed ? u"✓"_s : u"✗"_s));
    }
    return label + u"  "_s + (entries.isEmpty() ? u"копии не видно"_s : entries.join(u"  "_s));
}

} // namespace EchoDirection

namespace {

QCoro::Task<QString> probeWhole(QString micPath, QString systemPath, QString label)
{
    const NearEcho::Params params;
    const std::optional<NearEcho::Verdict> verdict = co_await NearEcho::detectWhole(micPath, systemPath, params);
    co_return EchoDirection::wholeLine(label, verdict);
}

QCoro::Task<QString> probeWindows(QString micPath, QString systemPath, QString label, double length)
{
    const NearEcho::Params params;
    // A window that holds fewer envelope frames than one detector window can never get an
    // estimate: nothing to measure, and no list of millions of windows to build.
    const std::optional<qint64> detectorWindow = FarEcho::framesOf(params.window, params.envelope.frame);
    const double windowFrames = std::ceil(length / params.envelope.frame) + 1;
    if (!detectorWindow || windowFrames < double(*detectorWindow))
        co_return EchoDirection::windowLine(label, {}, {});

    QList<NearEcho::Span> windows;
    for (qint64 k = 0; double(k) * length < 14400.0; ++k)
        windows.append({double(k) * length, double(k + 1) * length});
    const std::optional<QList<NearEcho::Verdict>> verdicts =
        co_await NearEcho::detect(micPath, systemPath, windows, params);
    co_return EchoDirection::windowLine(label, windows, verdicts.value_or(QList<NearEcho::Verdict>()));
}

QCoro::Task<> probeFolders(QStringList folders, std::optional<double> length)
{
    for (const QString &entry : folders) {
        const QDir folder(EchoDirection::resolvedFolder(entry));
        const QString label = EchoDirection::label(folder.path());
        const QString micPath = folder.filePath(u"mic.m4a"_s);
        const QString systemPath = folder.filePath(u"system.m4a"_s);
        QString line;
        if (length)
            line = co_await probeWindows(micPath, systemPath, label, *length);
        else
            line = co_await probeWhole(micPath, systemPath, label);
        writeStandardOutput(line + u'\n');
    }
}

int runEchoDirection(const ProgramArguments &arguments)
{
    const QStringList folders = EchoDirection::folders(arguments);
    if (folders.isEmpty())
        return 0;
    const std::optional<double> length = EchoDirection::windowLength(arguments);
    return runMainThreadTask([folders, length] { return probeFolders(folders, length); });
}

} // namespace

void addEchoDirectionCommand(CommandChain &chain)
{
    chain.add({.position = {CommandStage::Chain, 7},
               .names = {u"--echo-direction"_s},
               .synopsis = u"--echo-direction <папка записи>… [--echo-window <секунды>]"_s,
               .summary = u"проверить, слышен ли собеседник в дорожке микрофона"_s,
               .matches = Command::whenPresent(u"--echo-direction"_s),
               .run = runEchoDirection});
}

} // namespace sayloom
