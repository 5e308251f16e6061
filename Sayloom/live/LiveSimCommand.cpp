#include "live/LiveSimCommand.h"

#include "entry/CommandChain.h"
#include "entry/CommandLineOutput.h"
#include "entry/CommandRunStyles.h"

#include "audio/AudioFileReader.h"
#include "live/LiveParakeetDecoder.h"
#include "live/LivePipeline.h"
#include "live/LiveReplay.h"
#include "settings/AppSettings.h"
#include "speech/ParakeetTranscriptionService.h"
#include "speech/SpeechModelFiles.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>

#include <memory>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

const QString liveSimOption = u"--live-sim"_s;

double wallClock()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

struct Failure {
    QString message;
};

std::vector<float> readTrack(const QString &path)
{
    try {
        // The live intake averages the channels; the replay hears the tracks at the same level.
        return AudioFileReader::readMonoSamples(path, {}, AudioFileReader::ChannelMix::average);
    } catch (const std::exception &error) {
        throw Failure{u"Не удалось прочитать звук: "_s + QString::fromUtf8(error.what())};
    }
}

QCoro::Task<> replay(LiveReplay::Options options, std::shared_ptr<int> status)
{
    try {
        const std::shared_ptr<SpeechModelFiles> models = SpeechModelFiles::standard();
        const std::function<bool(ParakeetModel)> isInstalled = [models](ParakeetModel model) {
            return models->isParakeetInstalled(model);
        };
        const ParakeetModel model = ParakeetTranscriptionService::effectiveModel(AppSettings::parakeetModel(), isInstalled);
        if (!isInstalled(model))
            throw Failure{u"Модель Parakeet не скачана — сначала --fetch-model."_s};

        const std::vector<float> system = readTrack(options.systemTrack);
        const std::vector<float> mic = options.micTrack ? readTrack(*options.micTrack) : std::vector<float>();

        auto intake = std::make_shared<LiveAudioIntake>();
        auto cues = std::make_shared<LiveCueBuffer>();
        if (options.cueFile) {
            QFile file(*options.cueFile);
            if (!file.open(QIODevice::ReadOnly))
                throw Failure{u"Нет файла "_s + *options.cueFile};
            const int count = LiveReplay::readCueJournal(file.readAll(), *intake, *cues);
            writeStandardError(u"Событий «кто говорит»: "_s + QString::number(count) + u'\n');
        }

        auto decoder = std::make_shared<LiveParakeetDecoder>();
        QElapsedTimer loading;
        loading.start();
        std::exception_ptr loadFailure;
        try {
            co_await decoder->load(model);
        } catch (...) {
            loadFailure = std::current_exception();
        }
        if (loadFailure)
            throw Failure{u"Модель не загрузилась: "_s + describeException(loadFailure)};
        writeStandardError(QString::asprintf("Модель %s загружена за %.1f с\n",
                                             SpeechModelFiles::displayName(model).toUtf8().constData(),
                                             double(loading.elapsed()) / 1000.0));

        const bool json = options.json;
        LivePipeline::Configuration configuration;
        configuration.intake = intake;
        configuration.cues = cues;
        configuration.decoder = decoder;
        configuration.ownerName = options.ownerName;
        configuration.emit = [json](const LiveUpdate &update) {
            for (const QString &line : LiveReplay::updateLines(update, json))
                writeStandardOutput(line + u'\n');
        };
        configuration.clock = wallClock;
        configuration.session = 0;
        LivePipeline pipeline(configuration);

        QElapsedTimer run;
        run.start();
        const double total = double(std::max(system.size(), mic.size())) / LiveReplay::sampleRate;
        std::function<double()> elapsed = [&run] { return double(run.elapsed()) / 1000.0; };
        const LivePipeline::Stats stats = co_await LiveReplay::feed(pipeline, system, mic, options.realtime, elapsed);
        co_await decoder->close();

        const QString summary = LiveReplay::summaryText(stats, total, elapsed(), options.realtime);
        if (json)
            writeStandardError(summary);
        else
            writeStandardOutput(summary);
        *status = 0;
    } catch (const Failure &failure) {
        writeStandardError(failure.message + u'\n');
        *status = 1;
    }
}

int runLiveSim(const ProgramArguments &arguments)
{
    const std::optional<QString> systemTrack = arguments.requiredValue(liveSimOption);
    if (!systemTrack) {
        writeStandardError(LiveReplay::usageText() + u'\n');
        return 1;
    }
    LiveReplay::Options options;
    options.systemTrack = *systemTrack;
    options.micTrack = arguments.requiredValue(u"--mic-track");
    options.cueFile = arguments.requiredValue(u"--cues");
    options.ownerName = arguments.requiredValue(u"--owner");
    options.realtime = arguments.contains(u"--realtime");
    options.json = arguments.contains(u"--json");
    auto status = std::make_shared<int>(1);
    runMainThreadTask([options, status]() -> QCoro::Task<> { return replay(options, status); });
    return *status;
}

} // namespace

void addLiveSimCommand(CommandChain &chain)
{
    chain.add({.position = {CommandStage::BeforeChain, 3},
               .names = {liveSimOption},
               .synopsis = u"--live-sim <system.m4a> [--mic-track <mic.m4a>] [--cues <call-cues.jsonl>] [--owner \"Имя\"] "
                           u"[--realtime] [--json]"_s,
               .summary = u"прогнать записанные дорожки через живую расшифровку"_s,
               .matches = Command::whenPresent(liveSimOption),
               .run = [](const ProgramArguments &arguments) { return runLiveSim(arguments); }});
}

} // namespace sayloom
