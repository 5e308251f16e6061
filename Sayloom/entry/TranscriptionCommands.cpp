#include "TranscriptionCommands.h"

#include "CommandChain.h"
#include "CommandLineOutput.h"
#include "CommandRunStyles.h"

#include "audio/AudioFileReader.h"
#include "foundation/Error.h"
#include "settings/AppSettings.h"
#include "speech/ParakeetTranscriptionService.h"
#include "speech/SpeechModelFiles.h"
#include "speech/TranscriptionService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

QString commandLanguage(const char *variable)
{
    if (qEnvironmentVariableIsSet(variable))
        return qEnvironmentVariable(variable);
    return u"ru"_s;
}

QString commandFilePath(const QString &path)
{
    return QFileInfo(QDir::current(), path).absoluteFilePath();
}

namespace {

QString statusText(const TranscriptionUpdate &update)
{
    if (update.isLoadingModel())
        return u"Загрузка модели…"_s;
    if (update.isConverting())
        return u"Подготовка аудио…"_s;
    const double fraction = update.progressFraction().value_or(0.0);
    return u"Расшифровка "_s + QString::number(std::lround(fraction * 100.0)) + u'%';
}

QCoro::Task<> transcribeWithWhisper(QString file, QString language)
{
    try {
        TranscriptionService service;
        writeStandardError(u"Loading model "_s + AppSettings::whisperModel() + u"…\n"_s);
        TranscriptionProgressHandler status = [](const TranscriptionUpdate &update) {
            writeStandardError(u'\r' + statusText(update) + QString(12, u' '));
        };
        const std::optional<QString> chosen = language;
        const QList<TranscriptSegment> segments = co_await service.transcribe(file, chosen, status);
        writeStandardError(u"\n"_s);
        QString text;
        for (const TranscriptSegment &segment : segments)
            text += QString::asprintf("[%6.2f → %6.2f] ", segment.start, segment.end) + segment.text + u'\n';
        text += u"\n— "_s + QString::number(segments.size()) + u" сегментов —\n"_s;
        writeStandardOutput(text);
    } catch (...) {
        writeStandardError(u"Transcription error: "_s + describeException(std::current_exception()) + u'\n');
        throw CommandExit{1};
    }
}

QCoro::Task<> transcribeWithParakeet(QString file, QString language)
{
    const ParakeetModel model = AppSettings::parakeetModel();
    const QString name = SpeechModelFiles::displayName(model);
    try {
        writeStandardError(u"Загрузка моделей "_s + name + u" (первый раз — скачивание)…\n"_s);
        // This run uses the chosen model itself, without the engine's fallback to another one.
        ParakeetTranscriptionService::Configuration configuration =
            ParakeetTranscriptionService::Configuration::fromAppSettings();
        configuration.selectedModel = [model] { return model; };
        ParakeetTranscriptionService recogniser(configuration);
        co_await recogniser.prepare();
        const std::vector<float> samples = AudioFileReader::readMonoSamples(file);
        writeStandardError(u"Расшифровка Parakeet…\n"_s);
        QElapsedTimer clock;
        clock.start();
        const std::optional<QString> chosen = language;
        const QList<TranscriptSegment> segments = co_await recogniser.recognize(samples, 0.0, chosen);
        const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
        QStringList parts;
        for (const TranscriptSegment &segment : segments)
            parts.append(segment.text);
        writeStandardOutput(parts.join(u' ') + u'\n');
        writeStandardError(u"\n— "_s + name + u" (lang="_s + language + u") за "_s
                           + QString::asprintf("%.1f", seconds) + u" с —\n"_s);
    } catch (...) {
        writeStandardError(u"Parakeet error: "_s + describeException(std::current_exception()) + u'\n');
        throw CommandExit{1};
    }
}

int runTranscribe(const ProgramArguments &arguments)
{
    const QString file = commandFilePath(*arguments.optionValue(u"--transcribe"));
    const QString language = commandLanguage(whisperLanguageVariable);
    return runMainThreadTask([file, language] { return transcribeWithWhisper(file, language); });
}

int runTranscribeParakeet(const ProgramArguments &arguments)
{
    const QString file = commandFilePath(*arguments.optionValue(u"--transcribe-parakeet"));
    const QString language = commandLanguage("PARAKEET_LANG");
    return runMainThreadTask([file, language] { return transcribeWithParakeet(file, language); });
}

} // namespace

void addTranscriptionCommands(CommandChain &chain)
{
    chain.add({.position = {CommandStage::Chain, 3},
               .names = {u"--transcribe"_s},
               .synopsis = u"--transcribe <аудиофайл>"_s,
               .summary = u"расшифровать файл движком Whisper и напечатать сегменты"_s,
               .matches = Command::whenValues(u"--transcribe"_s, 1),
               .run = runTranscribe});
    chain.add({.position = {CommandStage::Chain, 4},
               .names = {u"--transcribe-parakeet"_s},
               .synopsis = u"--transcribe-parakeet <аудиофайл>"_s,
               .summary = u"расшифровать файл моделью Parakeet и напечатать текст"_s,
               .matches = Command::whenValues(u"--transcribe-parakeet"_s, 1),
               .run = runTranscribeParakeet});
}

} // namespace sayloom
