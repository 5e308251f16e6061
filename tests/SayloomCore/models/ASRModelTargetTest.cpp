#include "ModelTestSupport.h"

#include "models/ASRModelTarget.h"
#include "speech/SpeechModelFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

constexpr qint64 megabytes = 1000 * 1000;
const ASRModelTarget v3 = ASRModelTarget::parakeet(ParakeetModel::v3);
const ASRModelTarget ultra = ASRModelTarget::parakeet(ParakeetModel::ultra);

void install(const ASRModelTarget &target, const ModelSettings &settings, qint64 size)
{
    writeModelFile(target.modelFilePath(settings), size);
}

} // namespace

TEST(ASRModelTarget, NamesFoldersAndEquality)
{
    struct Case {
        ASRModelTarget target;
        QString displayName;
        QString folder;   // below the models root
    };
    const QList<Case> cases = {
        {v3, QStringLiteral("Parakeet v3"), QStringLiteral("parakeet/parakeet-tdt-0.6b-v3")},
        {ultra, QStringLiteral("Parakeet Ultra"), QStringLiteral("parakeet/parakeet-ultra")},
        {ASRModelTarget::whisper(QStringLiteral("openai_whisper-base")), QStringLiteral("Whisper Base"),
         QStringLiteral("whisper/openai_whisper-base")},
        {ASRModelTarget::whisper(QStringLiteral("openai_whisper-small")), QStringLiteral("Whisper Small"),
         QStringLiteral("whisper/openai_whisper-small")},
        {ASRModelTarget::whisper(QStringLiteral("openai_whisper-large-v3-v20240930_turbo_632MB")),
         QStringLiteral("Whisper Large v3 Turbo"), QStringLiteral("whisper/openai_whisper-large-v3-v20240930_turbo_632MB")},
        {ASRModelTarget::whisper(QStringLiteral("openai_whisper-Base")), QStringLiteral("openai_whisper-Base"),
         QStringLiteral("whisper/openai_whisper-Base")},
        {ASRModelTarget::whisper(QStringLiteral("openai_whisper-medium")), QStringLiteral("openai_whisper-medium"),
         QStringLiteral("whisper/openai_whisper-medium")},
    };
    ModelSettings settings;
    settings.modelsRoot = QStringLiteral("/models");
    for (const Case &c : cases) {
        EXPECT_EQ(c.target.displayName(), c.displayName);
        EXPECT_EQ(c.target.folderURL(settings), QStringLiteral("/models/") + c.folder);
    }
    EXPECT_NE(ASRModelTarget::whisper(QStringLiteral("openai_whisper-base")),
              ASRModelTarget::whisper(QStringLiteral("openai_whisper-base ")));
    EXPECT_NE(v3, ASRModelTarget::whisper(QStringLiteral("v3")));
    EXPECT_EQ(ParakeetModels::fromRawValue(QStringLiteral("ultra")), ParakeetModel::ultra);
    EXPECT_EQ(ParakeetModels::fromRawValue(QStringLiteral("V3")), std::nullopt);
}

TEST(ASRModelTarget, ModelFileCheckWantsMagicAndSize)
{
    QTemporaryDir folder;
    struct Case {
        const char *what;
        QByteArray magic;
        qint64 size;
        qint64 minimum;
        bool complete;
    };
    const QList<Case> cases = {
        {"ggml", "lmgg", 2048, 1024, true},
        {"gguf", "GGUF", 2048, 1024, true},
        {"big-endian magic", "ggml", 2048, 1024, false},
        {"zip in disguise", "PK\x03\x04", 2048, 1024, false},
        {"too short", "lmgg", 1023, 1024, false},
        {"exactly the minimum", "lmgg", 1024, 1024, true},
        {"too small for the model", "lmgg", 299 * megabytes, 300 * megabytes, false},
    };
    for (const Case &c : cases) {
        const QString path = folder.path() + QStringLiteral("/model.bin");
        writeModelFile(path, c.size, c.magic);
        EXPECT_EQ(ASRModelTarget::isCompiledModelComplete(path, c.minimum), c.complete) << c.what;
    }
    EXPECT_FALSE(ASRModelTarget::isCompiledModelComplete(folder.path()));
    EXPECT_FALSE(ASRModelTarget::isCompiledModelComplete(folder.path() + QStringLiteral("/missing.bin")));
}

TEST(ASRModelTarget, FolderTests)
{
    QTemporaryDir folder;
    const QString model = folder.path() + QStringLiteral("/m");
    EXPECT_FALSE(ASRModelTarget::isModelFolderComplete(model));   // missing
    QDir().mkpath(model);
    EXPECT_FALSE(ASRModelTarget::isModelFolderComplete(model));   // empty
    writeModelFile(model + QStringLiteral("/encoder.BIN"));
    EXPECT_FALSE(ASRModelTarget::isModelFolderComplete(model));   // the suffix is case-sensitive
    writeModelFile(model + QStringLiteral("/ggml-model.bin"));
    EXPECT_TRUE(ASRModelTarget::isModelFolderComplete(model));
    writeModelFile(model + QStringLiteral("/vad.bin"), 10);
    EXPECT_FALSE(ASRModelTarget::isModelFolderComplete(model));   // every .bin must be whole
    QFile::remove(model + QStringLiteral("/vad.bin"));

    EXPECT_TRUE(ASRModelTarget::isWhisperFolderComplete(model));
    QFile::rename(model + QStringLiteral("/ggml-model.bin"), model + QStringLiteral("/other.bin"));
    EXPECT_FALSE(ASRModelTarget::isWhisperFolderComplete(model));
}

TEST(ASRModelTarget, InstalledWantsAPlausibleSizeForTheModel)
{
    QTemporaryDir folder;
    const ModelSettings settings = settingsIn(folder);
    const ASRModelTarget base = ASRModelTarget::whisper(QStringLiteral("openai_whisper-base"));
    EXPECT_FALSE(base.isInstalled(settings));
    install(base, settings, 50 * megabytes);
    EXPECT_FALSE(base.isInstalled(settings));
    install(base, settings, 148 * megabytes);
    EXPECT_TRUE(base.isInstalled(settings));
    EXPECT_TRUE(ASRModelTarget::isWhisperInstalled(QStringLiteral("openai_whisper-base"), settings));

    install(v3, settings, 200 * megabytes);
    EXPECT_FALSE(v3.isInstalled(settings));
    install(v3, settings, 650 * megabytes);
    EXPECT_TRUE(v3.isInstalled(settings));

    // An identifier that is not one folder name never counts as installed.
    EXPECT_FALSE(ASRModelTarget::whisper(QStringLiteral("../parakeet/parakeet-tdt-0.6b-v3")).isInstalled(settings));
    for (const QString &bad : {QStringLiteral(""), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                              QStringLiteral("модель"), QStringLiteral("a b")})
        EXPECT_FALSE(ASRModelTarget::isSafeIdentifier(bad)) << bad.toStdString();
    EXPECT_TRUE(ASRModelTarget::isSafeIdentifier(QStringLiteral("openai_whisper-large-v3-v20240930_turbo_632MB")));
}

TEST(ASRModelTarget, SelectedAndEffective)
{
    struct Case {
        const char *what;
        bool parakeetEngine;
        ParakeetModel chosen;
        bool v3Installed;
        bool ultraInstalled;
        ASRModelTarget selected;
        ASRModelTarget effective;
    };
    const ASRModelTarget whisper = ASRModelTarget::whisper(QStringLiteral("openai_whisper-small"));
    const QList<Case> cases = {
        {"ultra missing, v3 there", true, ParakeetModel::ultra, true, false, ultra, v3},
        {"neither there", true, ParakeetModel::ultra, false, false, ultra, ultra},
        {"ultra there", true, ParakeetModel::ultra, true, true, ultra, ultra},
        {"v3 missing, ultra there", true, ParakeetModel::v3, false, true, v3, v3},
        {"whisper never falls back", false, ParakeetModel::ultra, true, true, whisper, whisper},
    };
    for (const Case &c : cases) {
        QTemporaryDir folder;
        ModelSettings settings = settingsIn(folder);
        settings.parakeetEngine = c.parakeetEngine;
        settings.parakeetModel = c.chosen;
        settings.whisperModel = QStringLiteral("openai_whisper-small");
        if (c.v3Installed)
            install(v3, settings, 650 * megabytes);
        if (c.ultraInstalled)
            install(ultra, settings, 650 * megabytes);
        EXPECT_EQ(ASRModelTarget::selected(settings), c.selected) << c.what;
        EXPECT_EQ(ASRModelTarget::effective(settings), c.effective) << c.what;
    }
}

TEST(ModelSettings, ReadFromTheSettingsWithTheirEnvironmentOverrides)
{
    struct Variable {
        const char *name;
        QByteArray value;
    };
    const QList<Variable> variables = {{"SAYLOOM_ENGINE", "WHISPER"},
                                       {"SAYLOOM_PARAKEET", "V3"},
                                       {"SAYLOOM_WHISPER_MODEL", "../../etc"},
                                       {"SAYLOOM_MODEL_MIRROR", "http://127.0.0.1:9/mirror/"}};
    for (const Variable &variable : variables)
        qputenv(variable.name, variable.value);
    const ModelSettings settings = ModelSettings::fromAppSettings();
    for (const Variable &variable : variables)
        qunsetenv(variable.name);
    EXPECT_FALSE(settings.parakeetEngine);
    EXPECT_EQ(settings.parakeetModel, ParakeetModel::v3);
    // A refused identifier never reaches a folder: the default model stands in.
    EXPECT_EQ(settings.whisperModel, ModelSettings::defaultWhisperModel);
    EXPECT_EQ(settings.modelMirrorBase, QStringLiteral("http://127.0.0.1:9/mirror/"));
    EXPECT_EQ(settings.modelsRoot, AppSettings::applicationSupportDirectory() + QStringLiteral("/Sayloom/Models"));
    EXPECT_EQ(QFileInfo(AppSettings::nemotronModelFolder()).absolutePath(), settings.modelsRoot);
    EXPECT_EQ(ASRModelTarget::selected(settings), ASRModelTarget::whisper(ModelSettings::defaultWhisperModel));
}

// The engines load what the catalogue installs: their standard view of the model files is the
// catalogue's folders.
TEST(ASRModelTarget, EnginesFindTheModelsWhereTheCatalogueInstallsThem)
{
    QTemporaryDir folder;
    const ModelSettings settings = settingsIn(folder);
    const ModelSettings::Provider previous = ModelSettings::installProvider([settings] { return settings; });
    const std::shared_ptr<SpeechModelFiles> engines = SpeechModelFiles::standard();

    const ASRModelTarget base = ASRModelTarget::whisper(QStringLiteral("openai_whisper-base"));
    EXPECT_EQ(engines->whisperModelFile(QStringLiteral("openai_whisper-base")), base.modelFilePath(settings));
    EXPECT_EQ(engines->parakeetModelFile(ParakeetModel::v3), v3.modelFilePath(settings));
    EXPECT_TRUE(engines->parakeetModelFile(ParakeetModel::v3).startsWith(folder.path()));

    ModelSettings::installProvider(previous);
}
