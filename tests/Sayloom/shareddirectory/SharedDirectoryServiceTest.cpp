// The directory service on real stores and a real bare repository: configuration, consent,
// revoke, accept and declined pairs.

#include "shareddirectory/SharedDirectoryService.h"

#include "DirectoryAppFixture.h"

#include "foundation/UuidText.h"
#include "records/Meeting.h"
#include "records/Speaker.h"
#include "store/ModelContext.h"

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
namespace Settings = SharedDirectorySettings;
using Status = SharedDirectoryService::Status;
using SharedDirectoryServiceTest = DirectoryAppTest;

TEST_F(SharedDirectoryServiceTest, ConfigurationChecks)
{
    runSync(service.sync());
    EXPECT_EQ(service.status(), Status{Status::Idle{}}); // switched off: nothing happens
    settings.store().setBool(Settings::enabledKey, true);
    runSync(service.sync());
    EXPECT_EQ(service.status(), Status{Status::NotConfigured{u"Не указан адрес репозитория."_s}});
    service.setRepoURL(bare);
    runSync(service.sync());
    EXPECT_EQ(service.status(), Status{Status::NotConfigured{u"Не задан ключ команды."_s}});
    Keychain::set(u"correct horse battery staple"_s, Settings::teamKeyAccount);
    runSync(service.sync());
    EXPECT_EQ(service.status(), Status{Status::NotConfigured{u"Нужен ключ команды из 32 знаков A–Z и 2–7, созданный в Sayloom."_s}});
}

TEST_F(SharedDirectoryServiceTest, ConsentPublishesAndRevokeResetsIt)
{
    archive.speaker(u"Борис Орлов"_s, {{axis(1), std::nullopt}});
    archive.speaker(u"Анна Петрова"_s, {{axis(0), std::nullopt}});
    archive.context().save();
    configure();
    service.setRepoURL(u"  "_s + bare + u"\n"_s);
    EXPECT_EQ(settings.store().string(Settings::repoURLKey), bare);

    runSync(service.sync());
    EXPECT_EQ(service.awaitingConsent(), (QStringList{u"Анна Петрова"_s, u"Борис Орлов"_s}));
    EXPECT_EQ(service.status(), (Status{Status::Synced{0, true}})); // the new manifest and read-me went out
    EXPECT_TRUE(service.records().isEmpty());

    Settings::setPublishConsent(true);
    runSync(service.sync());
    EXPECT_TRUE(service.awaitingConsent().isEmpty());
    EXPECT_EQ(service.status(), (Status{Status::Synced{2, true}}));
    EXPECT_TRUE(Settings::lastSync().has_value());

    runSync(service.revoke());
    EXPECT_EQ(service.status(), (Status{Status::Synced{0, true}}));
    EXPECT_TRUE(service.records().isEmpty());
    EXPECT_FALSE(Settings::publishConsent());
    runSync(service.sync());
    EXPECT_EQ(service.status(), (Status{Status::Synced{0, false}}));
    EXPECT_EQ(service.awaitingConsent().size(), 2);

    settings.store().setBool(Settings::autoPublishKey, false);
    runSync(service.sync());
    EXPECT_TRUE(service.awaitingConsent().isEmpty());
}

TEST_F(SharedDirectoryServiceTest, AcceptMergesIntoTheNamedPersonAndDeclinedPairsStayAway)
{
    // The directory holds "Анна Петрова" with two prints, published by another installation.
    ArchiveFixture other;
    other.speaker(u"Анна Петрова"_s, {{axis(0), std::nullopt}, {leaning(0.2, 3), std::nullopt}});
    other.context().save();
    SharedDirectoryExchange::sync(SharedDirectoryExchange::Tools::make(bare, teamKey, u"other"_s, path(u"other"_s)),
                                  SharedDirectoryStore::publishableSpeakers(other.context(), {}), Date::now());

    const Speaker named = archive.speaker(u"Анна Петрова"_s);
    Speaker voice(QUuid::createUuid(), u"Собеседник 1"_s);
    archive.context().insert(voice);
    MeetingBuilder builder(archive, u"Планёрка"_s);
    for (double start = 0; start < 40; start += 10)
        builder.line(start, start + 10, u"…"_s, voice, leaning(0.05, 2));
    const Meeting meeting = builder.build();
    archive.context().save();

    configure();
    int snapshots = 0;
    service.snapshot = [&] { ++snapshots; };
    runSync(service.sync());
    ASSERT_EQ(service.records().size(), 1);
    const auto suggestions = service.suggestions(meeting);
    ASSERT_EQ(suggestions.size(), 1);

    SharedDirectoryService::dismiss(suggestions[0]);
    EXPECT_TRUE(service.suggestions(meeting).isEmpty());
    EXPECT_TRUE(SharedDirectoryService::withoutDismissed(suggestions).isEmpty());
    EXPECT_EQ(settings.store().stringList(Settings::dismissedKey),
              QStringList{uuidText(voice.id()) + u'|' + uuidText(suggestions[0].recordID)});

    const std::optional<Speaker> target = service.accept(suggestions[0], std::nullopt, archive.context());
    ASSERT_TRUE(target);
    EXPECT_EQ(target->id(), named.id());
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(target->voiceprintVectors().size(), 2);
    EXPECT_FALSE(voice.isLive());
}
