#include "speakermodels/SileroVad.h"
#include "speakermodels/SpeakerEmbeddingModel.h"
#include "speakermodels/SpeakerModelError.h"
#include "speakermodels/SpeakerSegmentationModel.h"

#include "SpeakerTestData.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <ggml.h>
#include <gguf.h>

#include <gtest/gtest.h>

#include <functional>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

using Kind = SpeakerModelError::Kind;

// Rewrites a good model file with one change: `drop` leaves a tensor out, `reshape` replaces it by
// one of another shape, `parameter` overwrites a hyper-parameter.
struct Damage {
    std::string drop;
    std::string reshape;
    std::string parameter;
    std::uint32_t value = 0;
};

Damage dropTensor(const char *name)
{
    Damage d;
    d.drop = name;
    return d;
}

Damage reshapeTensor(const char *name)
{
    Damage d;
    d.reshape = name;
    return d;
}

Damage setParameter(const char *name, std::uint32_t value)
{
    Damage d;
    d.parameter = name;
    d.value = value;
    return d;
}

void writeDamaged(const QString &source, const QString &target, const Damage &damage)
{
    ggml_context *data = nullptr;
    gguf_context *original = gguf_init_from_file(QFile::encodeName(source).constData(), {false, &data});
    ASSERT_NE(original, nullptr);
    gguf_context *copy = gguf_init_empty();
    gguf_set_kv(copy, original);
    if (!damage.parameter.empty())
        gguf_set_val_u32(copy, damage.parameter.c_str(), damage.value);
    ggml_context *extra = ggml_init({ggml_tensor_overhead() * 4 + 4096, nullptr, false});
    for (std::int64_t i = 0; i < gguf_get_n_tensors(original); ++i) {
        const std::string name = gguf_get_tensor_name(original, i);
        if (name == damage.drop)
            continue;
        ggml_tensor *t = ggml_get_tensor(data, name.c_str());
        if (name == damage.reshape) {
            t = ggml_new_tensor_1d(extra, GGML_TYPE_F32, 3);
            ggml_set_name(t, name.c_str());
            for (int k = 0; k < 3; ++k)
                static_cast<float *>(t->data)[k] = 0.5f;
        }
        gguf_add_tensor(copy, t);
    }
    ASSERT_TRUE(gguf_write_to_file(copy, QFile::encodeName(target).constData(), false));
    gguf_free(copy);
    gguf_free(original);
    ggml_free(extra);
    ggml_free(data);
}

void truncate(const QString &source, const QString &target, qint64 keep)
{
    QFile in(source);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(in.read(keep));
}

struct FileCase {
    const char *name;
    bool segmentation;  // otherwise the embedding model
    std::function<void(const QString &source, const QString &target)> make;
    Kind expected;
};

} // namespace

TEST(SpeakerModelFiles, DamagedOrMismatchedFilesFailWithTheFileNamed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString segmentation = speakerFixture(QStringLiteral("segmentation.gguf"));
    const QString embedding = speakerFixture(QStringLiteral("embedding.gguf"));
    const qint64 embeddingSize = QFile(embedding).size();

    const FileCase cases[] = {
        {"missing file", true, [](const QString &, const QString &) {}, Kind::fileMissing},
        {"empty file", false, [](const QString &s, const QString &t) { truncate(s, t, 0); }, Kind::fileDamaged},
        {"header only", true, [](const QString &s, const QString &t) { truncate(s, t, 100); }, Kind::fileDamaged},
        {"truncated data", false,
         [embeddingSize](const QString &s, const QString &t) { truncate(s, t, embeddingSize - 1000); }, Kind::fileDamaged},
        {"not a model", true,
         [](const QString &, const QString &t) {
             QFile f(t);
             f.open(QIODevice::WriteOnly);
             f.write(QByteArray(5000, 'x'));
         },
         Kind::fileDamaged},
        {"embedding file as segmentation", true,
         [embedding](const QString &, const QString &t) { QFile::copy(embedding, t); }, Kind::wrongModelKind},
        {"segmentation file as embedding", false,
         [segmentation](const QString &, const QString &t) { QFile::copy(segmentation, t); }, Kind::wrongModelKind},
        {"missing LSTM tensor", true,
         [](const QString &s, const QString &t) { writeDamaged(s, t, dropTensor("lstm.2.weight_hh")); }, Kind::missingTensor},
        {"missing shortcut", false,
         [](const QString &s, const QString &t) { writeDamaged(s, t, dropTensor("layer3.0.shortcut.weight")); },
         Kind::missingTensor},
        {"wrong classifier shape", true,
         [](const QString &s, const QString &t) { writeDamaged(s, t, reshapeTensor("classifier.weight")); },
         Kind::wrongTensorShape},
        {"wrong projection shape", false,
         [](const QString &s, const QString &t) { writeDamaged(s, t, reshapeTensor("projection.weight")); },
         Kind::wrongTensorShape},
        {"hidden size not matching the tensors", true,
         [](const QString &s, const QString &t) {
             writeDamaged(s, t, setParameter("segmentation.lstm_hidden", 64));
         },
         Kind::wrongTensorShape},
        {"absurd block count", false,
         [](const QString &s, const QString &t) {
             writeDamaged(s, t, setParameter("embedding.stage2_blocks", 100000));
         },
         Kind::badParameter},
        {"seven classes for other speaker counts", true,
         [](const QString &s, const QString &t) { writeDamaged(s, t, setParameter("segmentation.speakers", 4)); },
         Kind::badParameter},
    };
    int index = 0;
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = dir.filePath(QStringLiteral("model-%1.gguf").arg(index++));
        c.make(c.segmentation ? segmentation : embedding, target);
        try {
            if (c.segmentation)
                SpeakerSegmentationModel model(target);
            else
                SpeakerEmbeddingModel model(target);
            ADD_FAILURE() << "loaded";
        } catch (const SpeakerModelError &error) {
            EXPECT_EQ(error.kind(), c.expected) << error.message().toStdString();
            EXPECT_EQ(error.filePath(), target);
            EXPECT_TRUE(error.message().contains(QFileInfo(target).fileName())) << error.message().toStdString();
            EXPECT_TRUE(error.message().endsWith(QLatin1Char('.'))) << error.message().toStdString();
        }
    }
}

TEST(SpeakerModelFiles, VadRefusesFilesItCannotUse)
{
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("vad.bin"));
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3000, 'z'));
    }
    const QString truncated = dir.filePath(QStringLiteral("vad-truncated.bin"));
    truncate(testModelPath(QStringLiteral("silero-vad.bin")), truncated, 2000);
    const std::pair<QString, Kind> table[] = {
        {dir.filePath(QStringLiteral("absent.bin")), Kind::fileMissing},
        {garbage, Kind::fileDamaged},
        {speakerFixture(QStringLiteral("embedding.gguf")), Kind::fileDamaged},
        {truncated, Kind::fileDamaged},
    };
    for (const auto &[path, kind] : table) {
        try {
            SileroVad vad(path);
            ADD_FAILURE() << "loaded " << path.toStdString();
        } catch (const SpeakerModelError &error) {
            EXPECT_EQ(error.kind(), kind) << error.message().toStdString();
            EXPECT_TRUE(error.message().contains(QFileInfo(path).fileName())) << error.message().toStdString();
        }
    }
}
