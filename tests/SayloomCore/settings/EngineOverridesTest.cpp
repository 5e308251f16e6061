#include "settings/AppSettings.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace sayloom;

using sayloom::testing::EnvironmentVariable;

namespace {

struct OverrideCase {
    const char *name;
    std::optional<QString> variable; // none: not set
    std::optional<QString> stored;   // none: key absent
    QString expected;                // raw value or text of the result
};

void runCases(const QString &variableName, const QString &key, const std::function<QString()> &getter,
              const std::vector<OverrideCase> &cases)
{
    for (const OverrideCase &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings::StoreOverride fresh;
        EnvironmentVariable variable(variableName, c.variable);
        if (c.stored)
            fresh.store().setString(key, *c.stored);
        EXPECT_EQ(getter(), c.expected);
    }
}

const std::optional<QString> unset;
QString t(const char *text) { return QString::fromUtf8(text); }

} // namespace

TEST(EngineOverrides, TranscriptionEngine)
{
    runCases(AppSettings::engineVariable, AppSettings::transcriptionEngineKey,
             [] { return rawValue(AppSettings::transcriptionEngine()); },
             {
                 {"nothing", unset, unset, t("parakeet")},
                 {"variable in capitals wins", t("WHISPER"), t("parakeet"), t("whisper")},
                 {"unknown variable falls through", t("fast"), t("whisper"), t("whisper")},
                 {"empty variable falls through", t(""), t("whisper"), t("whisper")},
                 {"variable with a blank is unknown", t("whisper "), unset, t("parakeet")},
                 {"stored whisper", unset, t("whisper"), t("whisper")},
                 {"stored Whisper is not whisper", unset, t("Whisper"), t("parakeet")},
                 {"stored nonsense", unset, t("gpu"), t("parakeet")},
             });
}

TEST(EngineOverrides, ParakeetModel)
{
    runCases(AppSettings::parakeetVariable, AppSettings::parakeetModelKey,
             [] { return rawValue(AppSettings::parakeetModel()); },
             {
                 {"nothing", unset, unset, t("ultra")},
                 {"ULTRA over stored v3", t("ULTRA"), t("v3"), t("ultra")},
                 {"V3 variable", t("V3"), unset, t("v3")},
                 {"unknown variable falls through", t("v2"), t("v3"), t("v3")},
                 {"stored V3 is not v3", unset, t("V3"), t("ultra")},
             });
}

TEST(EngineOverrides, DiarizerEngine)
{
    runCases(AppSettings::diarizerEngineVariable, AppSettings::diarizerEngineKey,
             [] { return rawValue(AppSettings::diarizerEngine()); },
             {
                 {"nothing", unset, unset, t("offline")},
                 {"NEMOTRON variable", t("NEMOTRON"), t("hybrid"), t("nemotron")},
                 {"Hybrid variable", t("Hybrid"), unset, t("hybrid")},
                 {"unknown variable falls through", t("gpu"), t("pyannote"), t("pyannote")},
                 {"stored nemotron", unset, t("nemotron"), t("nemotron")},
                 {"stored Nemotron", unset, t("Nemotron"), t("offline")},
                 {"stored gpu", unset, t("gpu"), t("offline")},
             });
}

TEST(EngineOverrides, Language)
{
    runCases(AppSettings::whisperLanguageVariable, AppSettings::languageKey, [] { return AppSettings::language(); },
             {
                 {"nothing", unset, unset, t("ru")},
                 {"variable wins unchanged", t("EN"), t("de"), t("EN")},
                 {"empty variable falls through", t(""), t("auto"), t("auto")},
                 {"stored empty text stays empty", unset, t(""), t("")},
             });
}

TEST(EngineOverrides, ModelMirrorBase)
{
    runCases(AppSettings::modelMirrorVariable, AppSettings::modelMirrorBaseKey,
             [] { return AppSettings::modelMirrorBase(); },
             {
                 {"nothing", unset, unset, AppSettings::builtInModelMirrorBase},
                 {"variable wins", t("http://127.0.0.1:8000/m"), t("https://stored/m"), t("http://127.0.0.1:8000/m")},
                 {"empty variable and empty setting", t(""), t(""), AppSettings::builtInModelMirrorBase},
                 {"stored", unset, t("https://stored/m"), t("https://stored/m")},
             });
}

TEST(EngineOverrides, WhisperModel)
{
    runCases(AppSettings::whisperModelVariable, AppSettings::whisperModelKey,
             [] { return AppSettings::whisperModel(); },
             {
                 {"nothing", unset, unset, AppSettings::defaultWhisperModel},
                 {"empty variable, absent setting", t(""), unset, AppSettings::defaultWhisperModel},
                 {"variable wins unchanged", t("openai_whisper-Small"), t("openai_whisper-base"), t("openai_whisper-Small")},
                 {"stored", unset, t("openai_whisper-base"), t("openai_whisper-base")},
             });
}

TEST(EngineOverrides, AModelIdentifierThatIsNotOnePathComponentIsRefused)
{
    const char *unsafe[] = {"..", ".", "../../etc", "models/base", "base model", "модель", "a\\b", "x\n"};
    for (const char *identifier : unsafe) {
        SCOPED_TRACE(identifier);
        {
            AppSettings::StoreOverride fresh;
            EnvironmentVariable variable(AppSettings::whisperModelVariable, unset);
            fresh.store().setString(AppSettings::whisperModelKey, QString::fromUtf8(identifier));
            EXPECT_THROW(AppSettings::whisperModel(), SettingsError);
        }
        {
            AppSettings::StoreOverride fresh;
            EnvironmentVariable variable(AppSettings::whisperModelVariable, QString::fromUtf8(identifier));
            try {
                AppSettings::whisperModel();
                ADD_FAILURE() << "accepted";
            } catch (const SettingsError &error) {
                EXPECT_TRUE(error.message().contains(AppSettings::whisperModelVariable)) << error.what();
            }
        }
    }
    // An empty stored identifier would name the models folder itself.
    AppSettings::StoreOverride fresh;
    fresh.store().setString(AppSettings::whisperModelKey, QString());
    EXPECT_THROW(AppSettings::whisperModel(), SettingsError);
    EXPECT_TRUE(AppSettings::isSafeModelIdentifier(u"openai_whisper-large-v3-v20240930_turbo_632MB"));
    EXPECT_TRUE(AppSettings::isSafeModelIdentifier(u"...")); // a plain name, not a parent reference
}

TEST(EngineOverrides, AChangedVariableAppliesFromTheNextCall)
{
    AppSettings::StoreOverride fresh;
    EnvironmentVariable first(AppSettings::engineVariable, QStringLiteral("whisper"));
    EXPECT_EQ(AppSettings::transcriptionEngine(), TranscriptionEngine::whisper);
    EnvironmentVariable second(AppSettings::engineVariable, QStringLiteral("parakeet"));
    EXPECT_EQ(AppSettings::transcriptionEngine(), TranscriptionEngine::parakeet);
}
