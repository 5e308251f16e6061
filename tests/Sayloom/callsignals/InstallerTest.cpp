#include "callsignals/NativeHostInstaller.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sayloom {
namespace {

using namespace NativeHostInstaller;
using testing::EnvironmentVariable;
using testing::waitUntil;

const QString hostPath = QStringLiteral("/opt/sayloom/SayloomBrowserBridge");

const QByteArray goldenManifest = "{\n"
                                  "    \"allowed_origins\": [\n"
                                  "        \"chrome-extension://kbcmhfpbodjgneiapjhlddgmhpaeocbk/\",\n"
                                  "        \"chrome-extension://pgnalfkdjmbeohckeigpoajblhfcmnad/\"\n"
                                  "    ],\n"
                                  "    \"description\": \"Sayloom — кто говорит в звонке\",\n"
                                  "    \"name\": \"ru.sayloom.bridge\",\n"
                                  "    \"path\": \"/opt/sayloom/SayloomBrowserBridge\",\n"
                                  "    \"type\": \"stdio\"\n"
                                  "}\n";

void writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    if (permissions)
        file.setPermissions(permissions);
}

// The same manifest written compactly: equal as JSON, other bytes.
QByteArray compacted(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).toJson(QJsonDocument::Compact);
}

std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_config.isValid()); }

    QString base() const { return m_config.path(); }
    static QString folderOf(const QString &id) { return browser(id)->hostsFolder; }
    QString fileOf(const QString &id) const { return manifestPath(folderOf(id), base()); }
    ManifestState stateOf(const QString &id) const
    {
        return manifestState(readFile(fileOf(id)), manifestData(hostPath, allowedOrigins()));
    }

    QTemporaryDir m_config; // stands for $XDG_CONFIG_HOME
};

TEST_F(InstallerTest, ManifestBytesAndPlaces)
{
    EXPECT_EQ(manifestData(hostPath, allowedOrigins()), goldenManifest);
    EXPECT_EQ(fileOf(QStringLiteral("chrome")),
              base() + QStringLiteral("/google-chrome/NativeMessagingHosts/ru.sayloom.bridge.json"));
    EXPECT_EQ(fileOf(QStringLiteral("yandex_browser")),
              base() + QStringLiteral("/yandex-browser/NativeMessagingHosts/ru.sayloom.bridge.json"));
    EXPECT_EQ(fileOf(QStringLiteral("msedge")),
              base() + QStringLiteral("/microsoft-edge/NativeMessagingHosts/ru.sayloom.bridge.json"));
    QStringList ids;
    for (const Browser &row : browsers())
        ids.append(row.id);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("chrome"), QStringLiteral("yandex_browser"), QStringLiteral("msedge")}));
    EXPECT_EQ(browser(QStringLiteral("yandex_browser"))->name, QStringLiteral("Яндекс Браузер"));
    EXPECT_FALSE(browser(QStringLiteral("Chrome")));
    EXPECT_FALSE(browser(QStringLiteral("chromium")));
    EXPECT_EQ(storePageURL()->toString(),
              QStringLiteral("https://chromewebstore.google.com/detail/kbcmhfpbodjgneiapjhlddgmhpaeocbk"));
}

TEST_F(InstallerTest, JudgesManifestFiles)
{
    const QByteArray expected = manifestData(hostPath, allowedOrigins());
    struct Case {
        const char *name;
        std::optional<QByteArray> existing;
        ManifestState state;
    };
    const Case cases[] = {
        {"missing", std::nullopt, ManifestState::absent},
        {"notJson", "not json", ManifestState::foreign},
        {"array", "[]", ManifestState::foreign},
        {"noName", "{}", ManifestState::foreign},
        {"nameNotText", R"({"name":3})", ManifestState::foreign},
        {"otherHost", R"({"name":"com.example.host","path":"/x"})", ManifestState::foreign},
        {"exact", expected, ManifestState::current},
        {"otherPath", manifestData(QStringLiteral("/old/SayloomBrowserBridge"), allowedOrigins()), ManifestState::stale},
        {"otherFormatting", compacted(expected), ManifestState::stale},
        {"empty", QByteArray(), ManifestState::foreign},
    };
    for (const Case &example : cases)
        EXPECT_EQ(manifestState(example.existing, expected), example.state) << example.name;
}

TEST_F(InstallerTest, InstallWritesOnlyWhatIsMissingOrOursAndStale)
{
    install(folderOf(QStringLiteral("chrome")), base(), hostPath, std::nullopt);
    EXPECT_EQ(readFile(fileOf(QStringLiteral("chrome"))), goldenManifest);
    EXPECT_EQ(stateOf(QStringLiteral("chrome")), ManifestState::current);
    install(folderOf(QStringLiteral("chrome")), base(), hostPath, std::nullopt);
    EXPECT_EQ(readFile(fileOf(QStringLiteral("chrome"))), goldenManifest);

    const QByteArray older = manifestData(QStringLiteral("/old/SayloomBrowserBridge"), allowedOrigins());
    writeFile(fileOf(QStringLiteral("msedge")), older);
    install(folderOf(QStringLiteral("msedge")), base(), hostPath, std::nullopt);
    EXPECT_EQ(stateOf(QStringLiteral("msedge")), ManifestState::current);

    const QByteArray foreign = R"({"name":"com.example.host"})";
    writeFile(fileOf(QStringLiteral("yandex_browser")), foreign);
    try {
        install(folderOf(QStringLiteral("yandex_browser")), base(), hostPath, std::nullopt);
        FAIL() << "a foreign file must stay";
    } catch (const InstallError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("По пути ") + fileOf(QStringLiteral("yandex_browser"))
                                       + QStringLiteral(" уже лежит чужой файл с нашим именем — не трогаю его."));
    }
    EXPECT_EQ(readFile(fileOf(QStringLiteral("yandex_browser"))), foreign);
}

TEST_F(InstallerTest, InstallFailuresTouchNothing)
{
    try {
        install(folderOf(QStringLiteral("chrome")), base(), hostPath, BundleProblem::onRemovableMedia);
        FAIL();
    } catch (const InstallError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Скопируйте Sayloom на постоянный диск и запустите оттуда: со "
                                                  "съёмного диска или образа браузер не сможет его найти."));
    }
    try {
        install(folderOf(QStringLiteral("chrome")), base(), hostPath, BundleProblem::helperMissing);
        FAIL();
    } catch (const InstallError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("В этой сборке Sayloom нет программы-моста для браузера."));
    }
    EXPECT_FALSE(QFileInfo::exists(base() + QStringLiteral("/google-chrome")));

    // The browser's configuration folder is a file: the hosts folder cannot be made.
    writeFile(base() + QStringLiteral("/microsoft-edge"), "not a folder");
    try {
        install(folderOf(QStringLiteral("msedge")), base(), hostPath, std::nullopt);
        FAIL();
    } catch (const InstallError &error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Не удалось записать файл для браузера: ")))
            << error.message().toStdString();
    }
}

TEST_F(InstallerTest, RefreshRewritesOnlyStaleManifests)
{
    const QByteArray older = manifestData(QStringLiteral("/old/SayloomBrowserBridge"), allowedOrigins());
    const QByteArray foreign = "not json";
    writeFile(fileOf(QStringLiteral("chrome")), older);
    writeFile(fileOf(QStringLiteral("msedge")), foreign);

    refreshStaleManifests(base(), hostPath, BundleProblem::helperMissing);
    EXPECT_EQ(readFile(fileOf(QStringLiteral("chrome"))), older);

    refreshStaleManifests(base(), hostPath, std::nullopt);
    EXPECT_EQ(readFile(fileOf(QStringLiteral("chrome"))), goldenManifest);
    EXPECT_EQ(stateOf(QStringLiteral("yandex_browser")), ManifestState::absent);
    EXPECT_FALSE(QFileInfo::exists(base() + QStringLiteral("/yandex-browser")));
    EXPECT_EQ(readFile(fileOf(QStringLiteral("msedge"))), foreign);
}

TEST_F(InstallerTest, RemovalSparesForeignFiles)
{
    writeFile(fileOf(QStringLiteral("chrome")), goldenManifest);
    writeFile(fileOf(QStringLiteral("yandex_browser")), manifestData(QStringLiteral("/old/x"), allowedOrigins()));
    writeFile(fileOf(QStringLiteral("msedge")), R"({"name":"com.example.host"})");
    for (const Browser &row : browsers())
        removeManifest(row.hostsFolder, base());
    EXPECT_EQ(stateOf(QStringLiteral("chrome")), ManifestState::absent);
    EXPECT_EQ(stateOf(QStringLiteral("yandex_browser")), ManifestState::absent);
    EXPECT_EQ(stateOf(QStringLiteral("msedge")), ManifestState::foreign);
    removeManifest(folderOf(QStringLiteral("chrome")), base()); // nothing there: nothing happens
}

TEST_F(InstallerTest, BundleProblems)
{
    const QString withHost = base() + QStringLiteral("/with-host");
    writeFile(withHost + QStringLiteral("/SayloomBrowserBridge"), "#!/bin/sh\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString notExecutable = base() + QStringLiteral("/not-executable");
    writeFile(notExecutable + QStringLiteral("/SayloomBrowserBridge"), "#!/bin/sh\n", QFile::ReadOwner | QFile::WriteOwner);
    const QString empty = base() + QStringLiteral("/empty");
    QDir().mkpath(empty);

    struct Case {
        QString folder;
        std::optional<BundleProblem> problem;
    };
    const Case cases[] = {
        {withHost, std::nullopt},
        {notExecutable, BundleProblem::helperMissing},
        {empty, BundleProblem::helperMissing},
        {QStringLiteral("/media/user/STICK/sayloom"), BundleProblem::onRemovableMedia},
        {QStringLiteral("/run/media/user/STICK/sayloom"), BundleProblem::onRemovableMedia},
    };
    for (const Case &example : cases)
        EXPECT_EQ(bundleProblem(example.folder), example.problem) << example.folder.toStdString();
    EXPECT_EQ(hostProgramPath(withHost), withHost + QStringLiteral("/SayloomBrowserBridge"));
}

TEST_F(InstallerTest, InstalledBrowsersAreTheirCommandsOnPath)
{
    const QString bin = base() + QStringLiteral("/bin");
    const QString opened = base() + QStringLiteral("/opened.txt");
    // A stand-in Chrome that notes what it was asked to open.
    writeFile(bin + QStringLiteral("/google-chrome-stable"),
              "#!/bin/sh\nprintf '%s' \"$*\" > '" + opened.toUtf8() + "'\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EnvironmentVariable path("PATH", bin + QStringLiteral(":/usr/bin:/bin"));
    EXPECT_TRUE(isBrowserInstalled(QStringLiteral("chrome")));
    EXPECT_FALSE(isBrowserInstalled(QStringLiteral("msedge")));
    EXPECT_FALSE(isBrowserInstalled(QStringLiteral("firefox")));

    openExtension(QStringLiteral("msedge")); // not installed: nothing happens
    openExtension(QStringLiteral("chrome"));
    ASSERT_TRUE(waitUntil([&] { return readFile(opened).value_or(QByteArray()).size() > 0; }));
    EXPECT_EQ(readFile(opened), storePageURL()->toString().toUtf8());
}

} // namespace
} // namespace sayloom
