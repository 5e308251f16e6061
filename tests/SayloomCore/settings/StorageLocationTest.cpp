#include "settings/AppSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using namespace sayloom;

namespace {

// Leaves the recorded custom folder as it was found.
struct ForgetCustomDirectory {
    ~ForgetCustomDirectory() { AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt); }
};

} // namespace

TEST(StorageLocation, AnIsolatedRunLivesUnderAFreshPrivateTemporaryRoot)
{
    ASSERT_TRUE(AppSettings::isIsolatedRun());
    const QString root = AppSettings::isolatedRoot();
    const QFileInfo info(root);
    EXPECT_TRUE(info.isDir());
    EXPECT_EQ(info.absolutePath(), QDir::tempPath());
    const QString prefix = QStringLiteral("SayloomTests-%1-").arg(::getpid());
    EXPECT_TRUE(info.fileName().startsWith(prefix)) << root.toStdString();
    EXPECT_EQ(info.fileName().size(), prefix.size() + 6); // mkdtemp's six random characters
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(root).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(AppSettings::isolatedRoot(), root); // fixed for the run

    EXPECT_EQ(AppSettings::applicationSupportDirectory(), root);
    EXPECT_EQ(AppSettings::nemotronModelFolder(),
              root + QStringLiteral("/Sayloom/Models/nemotron-3-diarization-c128-split-w8a8"));
}

TEST(StorageLocation, NothingStoredGivesTheStandardLocation)
{
    AppSettings::StoreOverride fresh;
    const auto location = AppSettings::StorageLocation::current();
    const QString dataDir = AppSettings::isolatedRoot() + QStringLiteral("/Sayloom");
    EXPECT_EQ(location, AppSettings::StorageLocation::standard());
    EXPECT_EQ(location.dataDir, dataDir);
    EXPECT_EQ(location.storeURL, dataDir + QStringLiteral("/default.store"));
    EXPECT_EQ(location.recordingsRoot, dataDir + QStringLiteral("/Recordings"));
    EXPECT_EQ(location.attachmentsDir(), dataDir + QStringLiteral("/Attachments"));
    EXPECT_FALSE(location.isCustom);
    EXPECT_EQ(AppSettings::StorageLocation::legacyStoreURL(), AppSettings::isolatedRoot() + QStringLiteral("/default.store"));

    fresh.store().setString(AppSettings::dataDirectoryKey, QString());
    EXPECT_EQ(AppSettings::StorageLocation::current(), AppSettings::StorageLocation::standard());
}

TEST(StorageLocation, CustomLocationsDeriveEveryPathFromTheDataFolder)
{
    const auto custom = AppSettings::StorageLocation::custom(QStringLiteral("/Volumes/Archive/Data"));
    EXPECT_EQ(custom.dataDir, QStringLiteral("/Volumes/Archive/Data"));
    EXPECT_EQ(custom.storeURL, QStringLiteral("/Volumes/Archive/Data/default.store"));
    EXPECT_EQ(custom.recordingsRoot, QStringLiteral("/Volumes/Archive/Data/Recordings"));
    EXPECT_TRUE(custom.isCustom);
    EXPECT_EQ(AppSettings::StorageLocation::custom(QStringLiteral("/Volumes/Archive/Data/")), custom);

    const auto picked = AppSettings::StorageLocation::customInParent(QStringLiteral("/Volumes/Archive"));
    EXPECT_EQ(picked.dataDir, QStringLiteral("/Volumes/Archive/Sayloom"));
    EXPECT_TRUE(picked.isCustom);
}

TEST(StorageLocation, InAnIsolatedRunOnlyAFolderSetByThisRunCounts)
{
    AppSettings::StoreOverride fresh;
    ForgetCustomDirectory forget;
    // Written directly (as a leftover of the user's settings would be): ignored.
    fresh.store().setString(AppSettings::dataDirectoryKey, QStringLiteral("/home/someone/Sayloom"));
    EXPECT_EQ(AppSettings::StorageLocation::current(), AppSettings::StorageLocation::standard());

    const QString chosen = AppSettings::isolatedRoot() + QStringLiteral("/moved");
    AppSettings::StorageLocation::setCustomDataDirectory(chosen);
    EXPECT_EQ(fresh.store().string(AppSettings::dataDirectoryKey), chosen);
    EXPECT_EQ(AppSettings::StorageLocation::current(), AppSettings::StorageLocation::custom(chosen));

    AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt);
    EXPECT_FALSE(fresh.store().contains(AppSettings::dataDirectoryKey));
    EXPECT_EQ(AppSettings::StorageLocation::current(), AppSettings::StorageLocation::standard());
}
