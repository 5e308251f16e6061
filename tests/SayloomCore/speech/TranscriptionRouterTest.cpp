#include "speech/TranscriptionError.h"
#include "speech/TranscriptionRouter.h"

#include "WavWriter.h"
#include "TestSupport.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

// The router as the application makes it, reading the real settings, over a models folder that
// holds the generated test models where the engines look for them.
class Router : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        models = std::make_shared<SpeechModelFiles>();
        models->setModelsFolder(folder.filePath(QStringLiteral("models")));
        place(testModelPath(QStringLiteral("tiny-whisper.bin")), models->whisperModelFile(QStringLiteral("tiny")));
        place(testModelPath(QStringLiteral("tiny-parakeet.bin")), models->parakeetModelFile(ParakeetModel::ultra));
        settings.store().setString(AppSettings::whisperModelKey, QStringLiteral("tiny"));
    }

    static void place(const QString &source, const QString &target)
    {
        QDir().mkpath(QFileInfo(target).absolutePath());
        ASSERT_TRUE(QFile::copy(source, target));
    }

    QTemporaryDir folder;
    AppSettings::StoreOverride settings;
    EnvironmentVariable noEngineOverride{"SAYLOOM_ENGINE", std::nullopt};
    EnvironmentVariable noParakeetOverride{"SAYLOOM_PARAKEET", std::nullopt};
    EnvironmentVariable noModelOverride{"SAYLOOM_WHISPER_MODEL", std::nullopt};
    std::shared_ptr<SpeechModelFiles> models;
};

bool isWhisper(ASREngine &engine)
{
    return dynamic_cast<TranscriptionService *>(&engine) != nullptr;
}

} // namespace

TEST_F(Router, ChoosesTheEngineBySettingAndEnvironmentAtEachCall)
{
    struct Case {
        const char *name;
        std::optional<QString> stored;
        std::optional<QString> variable;
        bool whisper;
    };
    const std::vector<Case> cases{
        {"nothing set: parakeet", std::nullopt, std::nullopt, false},
        {"setting whisper", QStringLiteral("whisper"), std::nullopt, true},
        {"setting Whisper (not a raw value)", QStringLiteral("Whisper"), std::nullopt, false},
        {"setting parakeet", QStringLiteral("parakeet"), std::nullopt, false},
        {"variable WHISPER over the setting", QStringLiteral("parakeet"), QStringLiteral("WHISPER"), true},
        {"variable parakeet over the setting", QStringLiteral("whisper"), QStringLiteral("Parakeet"), false},
        {"unknown variable: the setting decides", QStringLiteral("whisper"), QStringLiteral("vosk"), true},
    };
    TranscriptionRouter router(TranscriptionRouter::Configuration::fromAppSettings(models));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            settings.store().setString(AppSettings::transcriptionEngineKey, *c.stored);
        else
            settings.store().removeObject(AppSettings::transcriptionEngineKey);
        EnvironmentVariable variable("SAYLOOM_ENGINE", c.variable);
        EXPECT_EQ(isWhisper(router.engine()), c.whisper);
    }
    // Each engine was created once and kept.
    ASSERT_NE(router.whisper(), nullptr);
    ASSERT_NE(router.parakeet(), nullptr);
    settings.store().setString(AppSettings::transcriptionEngineKey, QStringLiteral("whisper"));
    EXPECT_EQ(&router.engine(), static_cast<ASREngine *>(router.whisper()));
}

TEST_F(Router, ANewRouterHoldsNoEngine)
{
    TranscriptionRouter router(TranscriptionRouter::Configuration::fromAppSettings(models));
    EXPECT_EQ(router.whisper(), nullptr);
    EXPECT_EQ(router.parakeet(), nullptr);
}

TEST_F(Router, ASettingChangedBetweenPrepareAndTranscribeMovesTheCallAndKeepsTheOldModel)
{
    TranscriptionRouter router(TranscriptionRouter::Configuration::fromAppSettings(models));
    settings.store().setString(AppSettings::transcriptionEngineKey, QStringLiteral("parakeet"));
    runSync(router.prepare());
    ASSERT_NE(router.parakeet(), nullptr);
    EXPECT_EQ(runSync(router.parakeet()->loadedModel()), std::optional(ParakeetModel::ultra));
    EXPECT_EQ(router.whisper(), nullptr);

    settings.store().setString(AppSettings::transcriptionEngineKey, QStringLiteral("whisper"));
    const QString file = folder.filePath(QStringLiteral("silence.wav"));
    ASSERT_TRUE(writeMonoWav(file, std::vector<float>(16000, 0.0f)));
    QList<bool> loading;
    TranscriptionProgressHandler progress = [&loading](const TranscriptionUpdate &u) { loading.append(u.isLoadingModel()); };
    EXPECT_TRUE(runSync(router.transcribe(file, std::nullopt, progress)).isEmpty());
    ASSERT_NE(router.whisper(), nullptr);
    ASSERT_FALSE(loading.isEmpty());
    EXPECT_TRUE(loading.first());   // the Whisper engine loaded its model for this call
    EXPECT_EQ(runSync(router.whisper()->loadedModel()), std::optional<QString>(QStringLiteral("tiny")));
    EXPECT_EQ(runSync(router.parakeet()->loadedModel()), std::optional(ParakeetModel::ultra));
}

TEST_F(Router, EngineErrorsReachTheCallerUnchanged)
{
    settings.store().setString(AppSettings::transcriptionEngineKey, QStringLiteral("whisper"));
    settings.store().setString(AppSettings::whisperModelKey, QStringLiteral("not-installed"));
    TranscriptionRouter router(TranscriptionRouter::Configuration::fromAppSettings(models));
    try {
        runSync(router.transcribeTurns(folder.filePath(QStringLiteral("any.wav")), {{0.0, 1.0}}));
        FAIL() << "a missing model gave a transcript";
    } catch (const TranscriptionError &error) {
        EXPECT_EQ(error.kind(), TranscriptionError::Kind::modelMissing);
        EXPECT_TRUE(error.message().contains(models->whisperModelFile(QStringLiteral("not-installed"))));
    }
}
