#include "diarization/DiarizationRouter.h"
#include "diarization/NemotronModel.h"
#include "diarization/NemotronNetwork.h"
#include "diarization/NemotronOutput.h"
#include "speakermodels/SpeakerModelError.h"

#include "../models/ModelTestSupport.h"
#include "NemotronReference.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

// 1981-01-01: later than any time a zip entry can carry without one being set (1980-01-01).
constexpr double after1980 = 347155200.0;

QString runConverter(const QStringList &arguments, int *exitCode)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(u"/usr/bin/python3"_qs,
                  QStringList{QStringLiteral(SAYLOOM_SOURCE_DIR "/scripts/models/convert_nemotron_diarization.py")} + arguments);
    process.waitForFinished(300000);
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll());
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

TEST(NemotronWeights, PresetConfiguration)
{
    const NemotronModel::Config &c = NemotronModel::config();
    EXPECT_EQ(c.slotCount, 8);
    EXPECT_EQ(c.preEncoderWidth, 512);
    EXPECT_TRUE(c.splitGraph);
    EXPECT_EQ(c.chunkLength, 128);
    EXPECT_EQ(c.modelFileName, NemotronNetwork::modelFileName);
    const MirrorModelDownloader::Payload payload = NemotronModel::payload();
    EXPECT_EQ(payload.archive, u"nemotron-3-diarization-c128-split-w8a8.zip"_qs);
    EXPECT_EQ(payload.displayName, u"Nemotron 3 Diarization"_qs);
    QTemporaryDir dir;
    EXPECT_THROW(payload.verify(dir.path()), MirrorModelDownloader::MirrorError);
    writeNemotronWeights(dir.path());
    EXPECT_NO_THROW(payload.verify(dir.path()));
}

TEST(NemotronWeights, StampOnlyForValidFolders)
{
    QTemporaryDir dir;
    EXPECT_FALSE(NemotronModel::weightsStamp(dir.path()).has_value());
    writeNemotronWeights(dir.path(), "ga-2026-01-01\n");
    EXPECT_FALSE(NemotronModel::weightsStamp(dir.path()).has_value());
    writeNemotronWeights(dir.path());
    ASSERT_TRUE(NemotronModel::weightsStamp(dir.path()).has_value());
    // Valid as far as the folder checks go, but no network inside: the load says so.
    try {
        NemotronModel::loadModels(dir.path());
        ADD_FAILURE() << "a model file without a network loaded";
    } catch (const SpeakerModelError &error) {
        EXPECT_EQ(error.kind(), SpeakerModelError::Kind::fileDamaged);
    }
}

// The extraction keeps no time from the archive, so the stamp is the installation's own; two
// installations of the same archive, however quick, carry different stamps; and the router's
// memory of a failed load ends with the reinstallation.
TEST(NemotronWeights, ReinstallingTheSameArchiveLiftsTheRoutersBlock)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(u"weights.zip"_qs);
    writeZip(zip, nemotronWeightsEntries());
    const QString folder = dir.filePath(u"Models/"_qs + NemotronModel::folderName);
    runSync(NemotronModel::install(zip, folder), std::chrono::minutes(2));
    const std::optional<Date> first = NemotronModel::weightsStamp(folder);
    ASSERT_TRUE(first.has_value());
    EXPECT_GT(first->secondsSince1970(), after1980);

    int runs = 0;
    DiarizationRouter router(
        [](QString, bool, DiarizationProgress) -> QCoro::Task<QList<DiarizedSpan>> {
            co_return QList<DiarizedSpan>{{0, 1, u"1"_qs, {}}};
        },
        [&runs] {
            return DiarizationRouter::NemotronRunner([&runs](QString, DiarizationProgress) -> QCoro::Task<NemotronOutput> {
                if (++runs == 1)
                    throw NemotronLoadFailure(u"повреждённые веса"_qs);
                co_return NemotronOutput{{{0, 1, u"n0"_qs, {}}}, {{0, 1.0}}, 8, false};
            });
        },
        [folder] { return NemotronModel::weightsStamp(folder); }, [] { return std::nullopt; });

    auto outcome = runSync(router.diarize(u"a.wav"_qs, false, DiarizerEngine::nemotron));
    ASSERT_TRUE(outcome.fallback.has_value());
    EXPECT_EQ(outcome.fallback->message, u"модель не загрузилась: повреждённые веса"_qs);
    outcome = runSync(router.diarize(u"a.wav"_qs, false, DiarizerEngine::nemotron));
    ASSERT_TRUE(outcome.fallback.has_value());
    EXPECT_EQ(outcome.fallback->message, u"модель не загрузилась при прошлой попытке — переустановите её"_qs);
    EXPECT_EQ(runs, 1);

    runSync(NemotronModel::install(zip, folder), std::chrono::minutes(2));
    const std::optional<Date> second = NemotronModel::weightsStamp(folder);
    ASSERT_TRUE(second.has_value());
    EXPECT_GT(*second, *first);
    outcome = runSync(router.diarize(u"a.wav"_qs, false, DiarizerEngine::nemotron));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(outcome.engine, DiarizerEngine::nemotron);
    EXPECT_FALSE(outcome.fallback.has_value());

    // Immediately again: still a new stamp.
    runSync(NemotronModel::install(zip, folder), std::chrono::minutes(2));
    EXPECT_GT(*NemotronModel::weightsStamp(folder), *second);
}

// The converter reads the published checkpoint (tiny sizes, random weights, published names) and
// writes exactly the fixture's model folders, which the network loads and runs as the reference.
TEST(NemotronWeights, ConverterWritesTheModelFolder)
{
    QTemporaryDir dir;
    const QString checkpoint = nemotronFixture(u"checkpoint"_qs);
    int exitCode = 0;
    for (bool f32 : {true, false}) {
        const QString out = dir.filePath(f32 ? u"f32"_qs : u"q8"_qs);
        QStringList arguments{checkpoint, out, u"--chunk-length"_qs, u"16"_qs};
        if (f32)
            arguments << u"--f32"_qs;
        else
            arguments << u"--zip"_qs << dir.filePath(u"weights.zip"_qs);
        const QString output = runConverter(arguments, &exitCode);
        ASSERT_EQ(exitCode, 0) << output.toStdString();
        const QString fixture = nemotronFixture(f32 ? u"model-f32"_qs : u"model-q8"_qs);
        for (const QString &name : {NemotronNetwork::modelFileName, NemotronNetwork::projectionFileName,
                                    NemotronNetwork::silenceFileName, NemotronModel::stampFileName})
            EXPECT_EQ(contents(out + u'/' + name), contents(fixture + u'/' + name)) << name.toStdString();
    }
    NemotronNetwork network(dir.filePath(u"f32"_qs), 1);
    const NemotronReference reference;
    std::vector<float> probabilities = network.logits(reference.values("chunk.0.inputs"), reference.rows("chunk.0.inputs"));
    for (float &p : probabilities)
        p = 1.0f / (1.0f + std::exp(-p));
    EXPECT_LT(maxDifference(probabilities, reference.values("chunk.0.probs")), 1e-4);
    EXPECT_TRUE(QFileInfo(dir.filePath(u"weights.zip"_qs)).size() > 0);
}

TEST(NemotronWeights, ConverterRefusesOtherShapes)
{
    struct Case {
        const char *name;
        QByteArray from;
        QByteArray to;
        const char *message;
    };
    const Case cases[] = {
        {"a missing layer", "\"num_hidden_layers\": 2", "\"num_hidden_layers\": 3", "has no tensor"},
        {"other slots", "\"num_speakers\": 4", "\"num_speakers\": 5", "has the shape"},
        {"another model", "\"model_type\": \"nemotron3_diarization\"", "\"model_type\": \"parakeet\"", "model_type"},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString checkpoint = dir.filePath(u"checkpoint"_qs);
        QDir().mkpath(checkpoint);
        for (const QString &name : {u"model.safetensors"_qs, u"preprocessor_config.json"_qs})
            ASSERT_TRUE(QFile::copy(nemotronFixture(u"checkpoint/"_qs + name), checkpoint + u'/' + name));
        QByteArray config = contents(nemotronFixture(u"checkpoint/config.json"_qs));
        ASSERT_TRUE(config.contains(c.from)) << c.name;
        config.replace(c.from, c.to);
        QFile file(checkpoint + u"/config.json"_qs);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(config);
        file.close();
        int exitCode = 0;
        const QString output = runConverter({checkpoint, dir.filePath(u"out"_qs)}, &exitCode);
        EXPECT_EQ(exitCode, 1) << c.name;
        EXPECT_TRUE(output.contains(QString::fromUtf8(c.message))) << c.name << ": " << output.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"out/ggml-model.bin"_qs))) << c.name;
    }
}
