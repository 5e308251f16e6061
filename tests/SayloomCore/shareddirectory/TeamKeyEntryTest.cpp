// A typed or created team key reaches the keychain only when it is a generated key; an empty
// field keeps the stored one.

#include "shareddirectory/SharedDirectorySettings.h"

#include "keychain/Keychain.h"
#include "shareddirectory/DirectoryCrypto.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace Qt::StringLiterals;
namespace Settings = SharedDirectorySettings;

namespace {

class TeamKeyEntry : public ::testing::Test {
protected:
    void SetUp() override { Keychain::set(QString(), Settings::teamKeyAccount); }
    void TearDown() override { Keychain::set(QString(), Settings::teamKeyAccount); }
};

} // namespace

TEST_F(TeamKeyEntry, OnlyGeneratedKeysAreStored)
{
    const QString generated = DirectoryCrypto::newTeamKey();
    struct Case {
        QString typed;
        Settings::KeyEntry entry;
        std::optional<QString> stored;
    };
    const QList<Case> cases = {
        {u"   \n\t"_s, Settings::KeyEntry::empty, std::nullopt},
        {u"correct horse battery staple"_s, Settings::KeyEntry::refused, std::nullopt},
        {u"ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-456"_s, Settings::KeyEntry::refused, std::nullopt}, // 31 characters
        {u"ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4561"_s, Settings::KeyEntry::refused, std::nullopt}, // "1" is no Base32
        {u"  \n"_s + generated + u" \n"_s, Settings::KeyEntry::stored, generated},
        {u"abcd efgh ijkl mnop qrst uvwx yz23 4567"_s, Settings::KeyEntry::stored, u"abcd efgh ijkl mnop qrst uvwx yz23 4567"_s},
    };
    for (const Case &entry : cases) {
        Keychain::set(QString(), Settings::teamKeyAccount);
        EXPECT_EQ(Settings::storeTeamKey(entry.typed), entry.entry) << entry.typed.toStdString();
        EXPECT_EQ(Settings::teamKey(), entry.stored) << entry.typed.toStdString();
    }
}

TEST_F(TeamKeyEntry, EmptyOrRefusedTextKeepsTheStoredKey)
{
    const QString stored = DirectoryCrypto::newTeamKey();
    ASSERT_EQ(Settings::storeTeamKey(stored), Settings::KeyEntry::stored);
    EXPECT_EQ(Settings::storeTeamKey(QString()), Settings::KeyEntry::empty);
    EXPECT_EQ(Settings::storeTeamKey(u"пароль"_s), Settings::KeyEntry::refused);
    EXPECT_EQ(Settings::teamKey(), stored);
}
