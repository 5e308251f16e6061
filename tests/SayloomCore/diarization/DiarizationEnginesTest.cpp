#include "audio/AudioFileReader.h"
#include "diarization/BundledModels.h"
#include "diarization/DiarizationService.h"
#include "diarization/OfflineDiarizationService.h"
#include "diarization/OfflineDiarizer.h"
#include "diarization/OnlineDiarizer.h"

#include "TestSupport.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

using namespace sayloom;
using sayloom::testing::EnvironmentVariable;
using sayloom::testing::runSync;
using sayloom::testing::testDataPath;

namespace {

// A folder holding the program's model folders, filled from the random-weight fixtures.
class ModelResources {
public:
    ModelResources()
    {
        const QString models = m_folder.path() + u"/Models/"_qs;
        for (const QString &folder : {BundledModels::pyannoteFolderName, BundledModels::offlineFolderName}) {
            QDir().mkpath(models + folder);
            for (const QString &name : {BundledModels::segmentationFileName, BundledModels::embeddingFileName})
                QFile::copy(testDataPath(u"speakermodels/"_qs + name), models + folder + u'/' + name);
        }
        for (const QString &name : {BundledModels::pldaProjectionFileName, BundledModels::pldaParametersFileName})
            QFile::copy(testDataPath(u"diarization/"_qs + name), models + BundledModels::offlineFolderName + u'/' + name);
    }
    QString offlineFolder() const { return m_folder.path() + u"/Models/"_qs + BundledModels::offlineFolderName; }
    QString pyannoteFolder() const { return m_folder.path() + u"/Models/"_qs + BundledModels::pyannoteFolderName; }
    const QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};

// espeak-ng speech of a few sentences, written as a 16 kHz WAV file.
QString espeakFile(const QTemporaryDir &folder, const QString &name, const QString &text, const QString &voice)
{
    QProcess process;
    const QString raw = folder.filePath(name + u".raw.wav"_qs);
    process.start(u"espeak-ng"_qs, {u"-v"_qs, voice, u"-w"_qs, raw, text});
    process.waitForFinished(60000);
    return raw;
}

QString writeJson(const QTemporaryDir &folder, const QByteArray &text)
{
    const QString path = folder.filePath(u"plda-parameters.json"_qs);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
    return path;
}

float norm(const QList<float> &vector)
{
    double squares = 0;
    for (float value : vector)
        squares += double(value) * value;
    return float(std::sqrt(squares));
}

} // namespace

TEST(OfflineDiarizationService, ReadsPsiAndRefusesOtherShapes)
{
    QTemporaryDir folder;
    // 1.0f, 2.0f and two trailing bytes.
    const QByteArray floats = QByteArray::fromHex("0000803f00000040abcd").toBase64();
    const auto psi = OfflineDiarizationService::readPLDAParameters(
        writeJson(folder, "{\"tensors\":{\"psi\":{\"data_base64\":\"" + floats + "\"}}}"));
    EXPECT_EQ(psi, (std::vector<double>{1.0, 2.0}));
    const QByteArray refused[] = {
        "[]", "{\"tensors\":[]}", "{\"tensors\":{\"psi\":1}}", "{\"tensors\":{\"psi\":{\"data_base64\":3}}}",
        "{\"tensors\":{\"psi\":{\"data_base64\":\"AAA=\"}}}",
    };
    for (const QByteArray &text : refused) {
        try {
            OfflineDiarizationService::readPLDAParameters(writeJson(folder, text));
            ADD_FAILURE() << text.constData();
        } catch (const OfflineDiarizationService::LoadFailure &failure) {
            EXPECT_EQ(failure.message(), u"plda-parameters.json не читается"_qs);
        }
    }
    EXPECT_THROW(OfflineDiarizationService::readPLDAParameters(writeJson(folder, "{")), Error);
    EXPECT_THROW(OfflineDiarizationService::readPLDAParameters(folder.filePath(u"missing.json"_qs)), Error);
}

TEST(OfflineDiarizationService, SpansTakeTheOverlapWeightedChunkEmbeddingsAtTheNetworkScale)
{
    OfflineDiarizer::Result result;
    const std::vector<float> a(256, 1.0f), b(256, 3.0f), nan(256, std::nanf(""));
    result.segments = {{u"S0"_qs, std::vector<float>(256, 5.0f), 1.0f, 3.0f},
                       {u"S1"_qs, std::vector<float>(256, 7.0f), 20.0f, 21.0f},
                       {u"S2"_qs, std::vector<float>(10, 7.0f), 30.0f, 31.0f}};
    result.chunkEmbeddings = std::vector<OfflineDiarizer::ChunkEmbedding>{
        {u"S0"_qs, 0, 2, a}, {u"S0"_qs, 0, 4, b}, {u"S0"_qs, 0, 4, nan}, {u"S1"_qs, 0, 10, a}};
    const QList<DiarizedSpan> spans = OfflineDiarizationService::spans(result);
    ASSERT_EQ(spans.size(), 3);
    // S0: a over 1 s and b over 2 s.
    EXPECT_FLOAT_EQ(spans[0].embedding[0], float((1.0 * 1 + 3.0 * 2) / 3.0));
    // S1: no chunk overlaps; its own embedding. S2: its own embedding has another length.
    EXPECT_EQ(spans[1].embedding, QList<float>(256, 7.0f));
    EXPECT_TRUE(spans[2].embedding.isEmpty());
}

TEST(BundledModels, FoldersAreCompleteOnlyWithEveryFile)
{
    ModelResources resources;
    EXPECT_TRUE(BundledModels::offlineDiarizerFiles(resources.offlineFolder()).has_value());
    EXPECT_TRUE(BundledModels::pyannoteDiarizerFiles(resources.pyannoteFolder()).has_value());
    {
        EnvironmentVariable variable(BundledModels::resourceFolderVariable, resources.path());
        EXPECT_EQ(BundledModels::offlineFolder(), resources.offlineFolder());
        EXPECT_TRUE(OfflineDiarizationService().hasBundledModels());
    }
    QFile::resize(resources.offlineFolder() + u'/' + BundledModels::pldaParametersFileName, 0);
    EXPECT_FALSE(BundledModels::offlineDiarizerFiles(resources.offlineFolder()).has_value());
    QFile::remove(resources.pyannoteFolder() + u'/' + BundledModels::embeddingFileName);
    EXPECT_FALSE(BundledModels::pyannoteDiarizerFiles(resources.pyannoteFolder()).has_value());
}

TEST(OfflineDiarizer, ClusteringSeparatesDistantGroups)
{
    // Two tight groups in 2-D.
    const std::vector<double> rows{0, 0, 0.1, 0, 0, 0.1, 5, 5, 5.1, 5, 5, 5.1};
    EXPECT_EQ(centroidLinkageClusters(rows, 2, 1.0), (std::vector<int>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(centroidLinkageClusters(rows, 2, 100.0), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    // VBx against pyannote's published VBx run in NumPy on the same input (double precision):
    // with Fa 0.07 the group at the origin, which the prior explains, joins the other speaker.
    std::vector<double> gamma{0.9, 0.1, 0.9, 0.1, 0.9, 0.1, 0.1, 0.9, 0.1, 0.9, 0.1, 0.9};
    const VbxResult result = vbx(rows, 2, {1.0, 1.0}, gamma, 2, 0.07, 0.8, 20, 1e-4);
    const double reference[] = {0.08595507, 0.91404493, 0.0855393,  0.9144607,  0.0855393,  0.9144607,
                                0.05243057, 0.94756943, 0.05216771, 0.94783229, 0.05216771, 0.94783229};
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(result.gamma[i], reference[i], 1e-7) << i;
    EXPECT_NEAR(result.pi[0], 0.06896661, 1e-7);
    EXPECT_NEAR(result.pi[1], 0.93103339, 1e-7);
}

TEST(DiarizationEngines, BothEnginesRunOnTheFixturesAndKeepOneScale)
{
    ModelResources resources;
    QTemporaryDir folder;
    const QString file = espeakFile(folder, u"voice"_qs,
                                    u"This is one voice that speaks for a while about the weather, the news and "
                                    u"the plans for tomorrow, slowly and clearly, so that there is enough speech."_qs,
                                    u"en-us"_qs);
    DiarizationService online(resources.pyannoteFolder());
    OfflineDiarizationService offline(resources.offlineFolder());
    QList<DiarizationUpdate> updates;
    const DiarizationProgress record = [&updates](const DiarizationUpdate &update) { updates.append(update); };
    runSync(online.diarize(file, true, record));
    runSync(online.diarize(file, false, record));
    EXPECT_EQ(updates, (QList<DiarizationUpdate>{DiarizationUpdate::loadingModel(), DiarizationUpdate::progress(0.3),
                                                 DiarizationUpdate::progress(1.0), DiarizationUpdate::progress(0.3),
                                                 DiarizationUpdate::progress(1.0)}));
    const QList<DiarizedSpan> offlineSpans = runSync(offline.diarize(file), std::chrono::minutes(5));
    ASSERT_FALSE(offlineSpans.isEmpty());
    // One voice's vectors from both engines lie at the same scale.
    const auto ranges = runSync(online.extractEmbeddings(file, {{0.0, 3.0}, {1.0, 4.0}, {0.0, 0.9999}, {0.0, 1.0}}));
    ASSERT_EQ(ranges.size(), 4);
    ASSERT_TRUE(ranges[0] && ranges[1] && ranges[3]);
    EXPECT_FALSE(ranges[2].has_value());
    // The online engine's masked window vectors over the speech the offline engine found.
    const std::vector<float> samples = AudioFileReader::readMonoSamples(file);
    std::vector<DiarizationService::EmbedWindow> windows;
    for (std::size_t first = 0; first + 160000 <= samples.size() || first == 0; first += 160000) {
        DiarizationService::EmbedWindow window;
        window.audio.assign(samples.begin() + first, samples.begin() + std::min(samples.size(), first + 160000));
        std::vector<float> mask(589, 0.0f);
        for (int f = 0; f < 589; ++f) {
            const double time = double(first) / 16000 + f * 0.016875;
            for (const DiarizedSpan &span : offlineSpans)
                if (time >= span.start && time < span.end)
                    mask[f] = 1.0f;
        }
        window.masks.push_back(mask);
        windows.push_back(std::move(window));
    }
    double onlineNorm = 0, offlineNorm = 0;
    int windowCount = 0;
    for (const auto &vectors : runSync(online.extractWindowEmbeddings(windows)))
        if (!vectors.front().isEmpty()) {
            onlineNorm += norm(vectors.front());
            ++windowCount;
        }
    ASSERT_GT(windowCount, 0);
    onlineNorm /= windowCount;
    int counted = 0;
    for (const DiarizedSpan &span : offlineSpans)
        if (!span.embedding.isEmpty()) {
            EXPECT_EQ(span.embedding.size(), 256);
            offlineNorm += norm(span.embedding);
            ++counted;
        }
    ASSERT_GT(counted, 0);
    offlineNorm /= counted;
    EXPECT_NEAR(offlineNorm / onlineNorm, 1.0, 0.1);
}

TEST(DiarizationService, RangeEmbeddingsOfAnUnreadableFileAreNone)
{
    ModelResources resources;
    DiarizationService service(resources.pyannoteFolder());
    const auto none = runSync(service.extractEmbeddings(u"/nonexistent/file.wav"_qs, {{0, 2}, {1, 3}}));
    EXPECT_EQ(none, (QList<std::optional<QList<float>>>{std::nullopt, std::nullopt}));
    EXPECT_TRUE(runSync(service.extractEmbeddings(u"/nonexistent/file.wav"_qs, {})).isEmpty());
    EXPECT_EQ(runSync(service.extractEmbedding(u"/nonexistent/file.wav"_qs)), std::nullopt);
    DiarizationService missing(u"/nonexistent/models"_qs);
    EXPECT_THROW(runSync(missing.diarize(u"/nonexistent/file.wav"_qs, false)), DiarizationServiceError);
}

// The online diarizer's speaker database, on a segmentation that hears one speaker alone in every
// frame (the random one hears nobody), so that every 10 s chunk's speaker is embedded and looked
// up. The random embedding network does not tell voices apart, so the threshold is set so low that
// only a chunk of the very same audio finds a stored speaker: each chunk is a speaker of its own.
TEST(OnlineDiarizer, SpeakerIdsLastAcrossCallsUntilReset)
{
    QTemporaryDir folder;
    const QString file = espeakFile(folder, u"voice"_qs,
                                    u"This is one voice that speaks for a while about the weather, the news and the plans "
                                    u"for tomorrow, slowly and clearly, so that there is enough speech for a whole chunk "
                                    u"of ten seconds and a little more, as promised before."_qs,
                                    u"en-us"_qs);
    const QString other = espeakFile(folder, u"other"_qs,
                                     u"And here another voice answers, higher and quicker, with a few words of its own "
                                     u"about the same plans, the weather and the news, and it goes on for a while so that "
                                     u"there is enough of it for two chunks. It talks about the trains that were late this "
                                     u"morning, the rain that did not stop, and the lunch that everyone will have together "
                                     u"on Friday after the review of the budget and the plans for the next quarter and the "
                                     u"new office."_qs,
                                     u"en+f3"_qs);
    const std::vector<float> voice = AudioFileReader::readMonoSamples(file);
    const std::vector<float> answer = AudioFileReader::readMonoSamples(other);
    ASSERT_GE(voice.size(), std::size_t(10 * 16000));
    ASSERT_GE(answer.size(), std::size_t(20 * 16000));
    std::vector<float> dialog(voice.begin(), voice.begin() + 10 * 16000);
    dialog.insert(dialog.end(), answer.begin(), answer.begin() + 10 * 16000);
    ASSERT_EQ(dialog.size(), std::size_t(20 * 16000));
    const std::vector<float> reply(answer.end() - 10 * 16000, answer.end());

    OnlineDiarizer::Configuration configuration;
    configuration.clusteringThreshold = 1e-4f;
    OnlineDiarizer diarizer(testDataPath(u"speakermodels/segmentation-one-speaker.gguf"_qs),
                            testDataPath(u"speakermodels/embedding.gguf"_qs), configuration, 2);
    // (id, start) of each segment; every segment covers its chunk up to the last frame.
    using Speakers = std::vector<std::pair<QString, float>>;
    auto speakers = [](const std::vector<OnlineDiarizer::Segment> &segments) {
        Speakers list;
        for (const OnlineDiarizer::Segment &segment : segments) {
            list.emplace_back(segment.speakerId, segment.start);
            EXPECT_NEAR(segment.end - segment.start, 9.94, 0.01) << segment.speakerId.toStdString();
        }
        return list;
    };

    const Speakers first = speakers(diarizer.diarize(dialog));
    EXPECT_EQ(first, (Speakers{{u"1"_qs, 0.0f}, {u"2"_qs, 10.0f}}));
    EXPECT_EQ(diarizer.knownSpeakerCount(), 2);

    // A later call: the same audio finds its speakers, new audio gets the next id.
    EXPECT_EQ(speakers(diarizer.diarize(dialog, 16000, 100.0)),
              (Speakers{{u"1"_qs, 100.0f}, {u"2"_qs, 110.0f}}));
    EXPECT_EQ(speakers(diarizer.diarize(reply)), (Speakers{{u"3"_qs, 0.0f}}));
    EXPECT_EQ(diarizer.knownSpeakerCount(), 3);

    // After a reset the ids start again from the first.
    diarizer.resetSpeakers();
    EXPECT_EQ(diarizer.knownSpeakerCount(), 0);
    EXPECT_EQ(speakers(diarizer.diarize(reply)), (Speakers{{u"1"_qs, 0.0f}}));
    EXPECT_EQ(speakers(diarizer.diarize(dialog)), (Speakers{{u"2"_qs, 0.0f}, {u"3"_qs, 10.0f}}));
}
