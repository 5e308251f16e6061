#include "settingswindow/VoiceprintTransfer.h"

#include "ArchiveFixture.h"
#include "TestSupport.h"
#include "recognition/SpeakerStore.h"
#include "storage/StoreHealth.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
using Alert = VoiceprintTransfer::Alert;
using VoiceprintTransfer::ExportPlan;

namespace {

const Date now(1'797'497'728);

// Two named people with prints, one without, an unnamed voice with a print and the owner.
void fillSource(ArchiveFixture &archive, const QString &ownerName)
{
    // Voices on axes of their own, far from each other.
    archive.speaker(u"Анна"_s, {{voiceAt(0, 0, 1), std::nullopt}, {voiceAt(90, 0, 1), std::nullopt}});
    archive.speaker(u"Борис"_s, {{voiceAt(0, 2, 3), std::nullopt}});
    archive.speaker(u"Вера"_s);
    Speaker unnamed = archive.speaker(u"Собеседник 1"_s, {{voiceAt(0, 4, 5), std::nullopt}});
    unnamed.setIsNamed(false);
    Speaker owner = archive.speaker(ownerName, {{voiceAt(0, 6, 7), std::nullopt}});
    owner.setIsLocalUser(true);
    archive.context().save();
}

ExportPlan planOf(const std::variant<ExportPlan, Alert> &prepared)
{
    if (const Alert *alert = std::get_if<Alert>(&prepared))
        ADD_FAILURE() << alert->title.toStdString();
    return std::get<ExportPlan>(prepared);
}

QStringList namedPeople(ModelContext &context)
{
    QStringList names;
    for (const Speaker &speaker : SpeakerStore::namedPeople(context))
        names.append(speaker.name() + u':' + QString::number(speaker.voiceprints().size()));
    names.sort();
    return names;
}

TEST(VoiceprintTransfer, ExportWritesAnOwnerOnlyFileThatImportsIntoAnotherArchive)
{
    ArchiveFixture source;
    fillSource(source, u" я "_s);
    const ExportPlan plan = planOf(VoiceprintTransfer::prepareExport(source.context(), now));
    EXPECT_EQ(plan.peopleCount, 2);
    EXPECT_TRUE(plan.ownVoiceLeftOut);
    EXPECT_EQ(plan.suggestedFileName, VoiceprintExchange::suggestedFileName(now));
    EXPECT_EQ(plan.panelMessage,
              u"Файл содержит голосовые отпечатки — это биометрические данные. Передавайте его только доверенным людям. "
              u"Людей в файле: 2.\n\nВаш голос не включён: задайте своё имя в «Профиль», чтобы поделиться им."_s);

    QTemporaryDir folder;
    const QString path = folder.filePath(plan.suggestedFileName);
    EXPECT_EQ(VoiceprintTransfer::writeExport(plan, path), std::nullopt);
    const QFile::Permissions permissions = QFileInfo(path).permissions();
    EXPECT_TRUE(permissions.testFlags(QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_FALSE(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));

    ArchiveFixture target;
    target.speaker(u"Анна"_s, {{voiceAt(90, 2, 3), std::nullopt}});
    target.context().save();
    int snapshots = 0;
    const Alert done = VoiceprintTransfer::importFile(path, target.context(), [&snapshots] { ++snapshots; });
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(done, (Alert{Alert::Style::informational, u"Импорт завершён"_s,
                           u"Новых людей: 1\nДополнено существующих: 1\nДобавлено отпечатков: 3"_s}));
    const auto reopened = target.openAgain();
    EXPECT_EQ(namedPeople(reopened->mainContext()), (QStringList{u"Анна:3"_s, u"Борис:1"_s}));
}

TEST(VoiceprintTransfer, OwnVoiceNoteAndNothingToExport)
{
    ArchiveFixture named;
    fillSource(named, u"Дмитрий"_s);
    const ExportPlan plan = planOf(VoiceprintTransfer::prepareExport(named.context(), now));
    EXPECT_EQ(plan.peopleCount, 3);
    EXPECT_FALSE(plan.ownVoiceLeftOut);
    EXPECT_TRUE(plan.panelMessage.endsWith(u"Людей в файле: 3."_s));

    ArchiveFixture empty;
    empty.speaker(u"Вера"_s);
    Speaker unnamed = empty.speaker(u"Собеседник 2"_s, {{voice(4), std::nullopt}});
    unnamed.setIsNamed(false);
    empty.context().save();
    const auto prepared = VoiceprintTransfer::prepareExport(empty.context(), now);
    ASSERT_TRUE(std::holds_alternative<Alert>(prepared));
    EXPECT_EQ(std::get<Alert>(prepared).title, u"Нет отпечатков для экспорта"_s);
}

TEST(VoiceprintTransfer, RefusedFilesChangeNothingAndTakeNoSnapshot)
{
    QTemporaryDir folder;
    QJsonObject newer{{u"format"_s, u"sayloom.voiceprints"_s}, {u"version"_s, 4},
                      {u"exportedAt"_s, u"2026-12-17T08:55:28Z"_s}, {u"dim"_s, 8}, {u"people"_s, QJsonArray()}};
    const QList<std::pair<QByteArray, QString>> files{
        {QJsonDocument(newer).toJson(), u"Файл создан более новой версией приложения (формат 4). Обновите Sayloom."_s},
        {QByteArray("{\"format\": \"other\"}"), QString()},
        {QByteArray("not json"), QString()},
    };
    for (const auto &[bytes, description] : files) {
        ArchiveFixture archive;
        archive.speaker(u"Анна"_s, {{voice(1), std::nullopt}});
        archive.context().save();
        const QString path = writeTestFile(folder.filePath(u"file.json"_s), bytes);
        int snapshots = 0;
        const Alert alert = VoiceprintTransfer::importFile(path, archive.context(), [&snapshots] { ++snapshots; });
        EXPECT_EQ(alert.style, Alert::Style::warning);
        EXPECT_EQ(alert.title, u"Не удалось прочитать файл"_s);
        if (!description.isEmpty()) {
            EXPECT_EQ(alert.text, description);
        }
        EXPECT_EQ(snapshots, 0);
        EXPECT_FALSE(archive.context().hasChanges());
    }
}

TEST(VoiceprintTransfer, ASaveAbortedByTheStoreLeavesTheContextClean)
{
    ArchiveFixture source;
    fillSource(source, u"Дмитрий"_s);
    QTemporaryDir folder;
    const QString path = folder.filePath(u"voices.json"_s);
    ASSERT_EQ(VoiceprintTransfer::writeExport(planOf(VoiceprintTransfer::prepareExport(source.context(), now)), path),
              std::nullopt);

    ArchiveFixture target;
    target.speaker(u"Анна"_s);
    target.context().save();
    ASSERT_TRUE(target.runSql(u"CREATE TRIGGER refuse BEFORE INSERT ON ZSPEAKER BEGIN SELECT RAISE(ABORT, 'refused'); END"_s));
    StoreHealth::shared().reset();
    const Alert alert = VoiceprintTransfer::importFile(path, target.context(), {});
    EXPECT_EQ(alert.style, Alert::Style::warning);
    EXPECT_EQ(alert.title, u"Не удалось сохранить импорт"_s);
    EXPECT_FALSE(target.context().hasChanges());
    ASSERT_TRUE(StoreHealth::shared().failure().has_value());
    EXPECT_EQ(StoreHealth::shared().failure()->what, u"импорт голосовых отпечатков"_s);
    StoreHealth::shared().reset();
    // A later save of other work carries nothing of the refused import.
    ASSERT_TRUE(target.runSql(u"DROP TRIGGER refuse"_s));
    target.speaker(u"Галина"_s);
    target.context().save();
    EXPECT_EQ(namedPeople(target.openAgain()->mainContext()), (QStringList{u"Анна:0"_s, u"Галина:0"_s}));
}

TEST(VoiceprintTransfer, ImportSummaryLines)
{
    using Report = VoiceprintExchange::ImportReport;
    EXPECT_EQ(VoiceprintTransfer::importSummary(Report{2, 1, 0, 5}),
              u"Новых людей: 2\nДополнено существующих: 1\nДобавлено отпечатков: 5"_s);
    EXPECT_EQ(VoiceprintTransfer::importSummary(Report{0, 0, 2, 0}),
              u"Новых людей: 0\nДополнено существующих: 0\nДобавлено отпечатков: 0\nПропущено записей: 2"_s);
}

} // namespace
