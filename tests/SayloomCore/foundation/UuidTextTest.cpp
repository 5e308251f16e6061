#include "foundation/UuidText.h"

#include <gtest/gtest.h>

using namespace sayloom;

TEST(UuidText, PrintsUpperCaseWithoutBraces)
{
    const QUuid uuid = QUuid::fromString(QStringLiteral("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"));
    EXPECT_EQ(uuidText(uuid), QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
    EXPECT_EQ(uuidText(QUuid()), QStringLiteral("00000000-0000-0000-0000-000000000000"));
}

TEST(UuidText, RoundTripsRandomIdentifiers)
{
    for (int i = 0; i < 200; ++i) {
        const QUuid uuid = QUuid::createUuid();
        const QString text = uuidText(uuid);
        ASSERT_EQ(text.size(), 36);
        ASSERT_EQ(text, text.toUpper());
        ASSERT_EQ(uuidFromText(text), uuid);
    }
}

TEST(UuidText, ParsesOnlyWellFormedText)
{
    const QUuid expected = QUuid::fromString(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
    struct Case {
        const char *text;
        bool valid;
    };
    const Case cases[] = {
        {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", true},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", true},
        {"{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", true},
        {"  6BA7B810-9DAD-11D1-80B4-00C04FD430C8 ", true},
        {"", false},
        {"6BA7B810-9DAD-11D1-80B4-00C04FD430C", false},
        {"6BA7B810-9DAD-11D1-80B4-00C04FD430C88", false},
        {"6BA7B8109DAD-11D1-80B4-00C04FD430C8-", false},
        {"6BA7B810-9DAD-11D1-80B4-00C04FD430CG", false},
        {"meeting:6BA7B810-9DAD-11D1-80B4-00C04", false},
        {"{6BA7B810-9DAD-11D1-80B4-00C04FD430C8", false},
    };
    for (const Case &c : cases) {
        const auto parsed = uuidFromText(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
        if (c.valid && parsed) {
            EXPECT_EQ(*parsed, expected) << c.text;
        }
    }
    // Non-Latin look-alike digits are not hexadecimal.
    EXPECT_FALSE(uuidFromText(QStringLiteral("６BA7B810-9DAD-11D1-80B4-00C04FD430C8")));
    EXPECT_EQ(uuidFromText(QStringLiteral("00000000-0000-0000-0000-000000000000")), QUuid());
}
