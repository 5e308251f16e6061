// The team directory's settings pane over the real service, store, keychain and a bare
// repository: sections by the switch, the status line, the key field and its refusals, key
// creation with its replacement question, the first consent, revoking and the diagnostics.

#include "shareddirectory/SharedDirectorySettingsView.h"

#include "DirectoryAppFixture.h"

#include "shareddirectory/DirectoryCrypto.h"
#include "shareddirectory/SharedDirectoryTexts.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
namespace Settings = SharedDirectorySettings;
using Status = SharedDirectoryService::Status;

namespace {

class SettingsViewTest : public DirectoryAppTest {
protected:
    QWidget window;
    SharedDirectorySettingsView *pane = nullptr;

    void SetUp() override
    {
        DirectoryAppTest::SetUp();
        window.show();
    }

    void openPane()
    {
        pane = new SharedDirectorySettingsView(service, &window);
        pane->show();
    }

    bool sectionShown(const QString &title) const
    {
        for (QGroupBox *box : pane->findChildren<QGroupBox *>()) {
            if (box->title() == title)
                return box->isVisibleTo(&window);
        }
        return false;
    }

    QLineEdit *field(const QString &name) const
    {
        for (QLineEdit *edit : pane->findChildren<QLineEdit *>()) {
            if (edit->accessibleName() == name)
                return edit;
        }
        return nullptr;
    }

    // The alert's button texts in sorted order (the platform's button box decides their places).
    static QStringList buttonTexts(QMessageBox *box)
    {
        QStringList texts;
        for (QAbstractButton *button : box->buttons())
            texts.append(button->text());
        texts.sort();
        return texts;
    }

    static void clickIn(QMessageBox *box, const QString &text)
    {
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == text) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    }

    void typeKey(const QString &text)
    {
        QLineEdit *key = field(u"Ключ команды"_s);
        key->setText(text);
        pressKey(key, Qt::Key_Return);
    }

    void waitForExchange()
    {
        ASSERT_TRUE(waitUntil([&] { return !std::holds_alternative<Status::Syncing>(service.status().value); }));
    }
};

} // namespace

TEST_F(SettingsViewTest, TheSwitchShowsTheOtherSectionsAndIsStored)
{
    openPane();
    EXPECT_EQ(pane->windowTitle(), u"Каталог команды"_s);
    EXPECT_TRUE(sectionShown(u"Каталог команды"_s));
    for (const QString &title : {u"Подключение"_s, u"Публикация"_s, u"Что уходит в каталог"_s, u"Диагностика"_s})
        EXPECT_FALSE(sectionShown(title)) << title.toStdString();
    EXPECT_EQ(visibleButton(pane, u"Синхронизировать"_s), nullptr);

    int notices = 0;
    QObject::connect(&service, &SharedDirectoryService::changed, [&] { ++notices; });
    visibleButton<QCheckBox>(pane, u"Обмениваться отпечатками с командой"_s)->click();
    EXPECT_TRUE(Settings::enabled());
    EXPECT_EQ(notices, 1);
    for (const QString &title : {u"Подключение"_s, u"Публикация"_s, u"Что уходит в каталог"_s})
        EXPECT_TRUE(sectionShown(title)) << title.toStdString();
    EXPECT_FALSE(sectionShown(u"Диагностика"_s));
    EXPECT_NE(visibleButton(pane, u"Синхронизировать"_s), nullptr);
    EXPECT_EQ(pane->statusText(), u"Ещё не синхронизировались"_s);

    visibleButton<QCheckBox>(pane, u"Обмениваться отпечатками с командой"_s)->click();
    EXPECT_FALSE(Settings::enabled());
    EXPECT_TRUE(settings.store().object(Settings::enabledKey).isValid()); // stored as false, not removed
    EXPECT_FALSE(sectionShown(u"Подключение"_s));
}

TEST_F(SettingsViewTest, TheStoredValuesAreReadEachTimeThePaneComesIntoView)
{
    openPane();
    configure();
    settings.store().setBool(Settings::autoPublishKey, false);
    pane->hide();
    pane->show();
    EXPECT_TRUE(visibleButton<QCheckBox>(pane, u"Обмениваться отпечатками с командой"_s)->isChecked());
    EXPECT_FALSE(visibleButton<QCheckBox>(pane, u"Публиковать моих людей"_s)->isChecked());
    EXPECT_EQ(field(u"Адрес репозитория"_s)->text(), bare);
    EXPECT_EQ(field(u"Ключ команды"_s)->text(), teamKey);
    EXPECT_EQ(field(u"Ключ команды"_s)->echoMode(), QLineEdit::Password);

    // The address is stored as it is typed, without surrounding white space.
    field(u"Адрес репозитория"_s)->setText(u"  git@git.example.ru:команда/каталог.git "_s);
    EXPECT_EQ(Settings::repoURL(), u"git@git.example.ru:команда/каталог.git"_s);
}

TEST_F(SettingsViewTest, TheStatusLineFollowsTheService)
{
    configure();
    publishFrom(u"anna-team"_s, {{u"Анна Петрова"_s, {axis(0)}}, {u"Борис Орлов"_s, {axis(4)}}});
    Settings::setLastSync(QDateTime::fromSecsSinceEpoch(1797491100, Qt::UTC));
    openPane();
    EXPECT_EQ(pane->statusText(), SharedDirectoryTexts::lastExchange(Settings::lastSync(), QTimeZone::systemTimeZone(),
                                                                     QLocale().name().toLatin1()));
    EXPECT_TRUE(pane->statusText().startsWith(u"Последний обмен: "_s));

    QAbstractButton *sync = visibleButton(pane, u"Синхронизировать"_s);
    sync->click();
    EXPECT_EQ(pane->statusText(), u"Синхронизация…"_s);
    EXPECT_FALSE(sync->isEnabled());
    waitForExchange();
    EXPECT_TRUE(sync->isEnabled());
    ASSERT_TRUE(std::holds_alternative<Status::Synced>(service.status().value));
    EXPECT_EQ(pane->statusText(), SharedDirectoryTexts::syncedStatus(2, std::get<Status::Synced>(service.status().value).sent));
    EXPECT_TRUE(pane->statusText().startsWith(u"В каталоге 2 человека"_s));
    EXPECT_NE(pane->findChild<QLabel *>(u"checkmark.circle"_s), nullptr);

    settings.store().setString(Settings::repoURLKey, QString());
    sync->click();
    EXPECT_EQ(pane->statusText(), u"Не указан адрес репозитория."_s);
    EXPECT_NE(pane->findChild<QLabel *>(u"exclamationmark.circle"_s), nullptr);

    settings.store().setString(Settings::repoURLKey, path(u"missing.git"_s));
    sync->click();
    waitForExchange();
    EXPECT_TRUE(std::holds_alternative<Status::Failed>(service.status().value));
    EXPECT_EQ(pane->statusText(), std::get<Status::Failed>(service.status().value).message);
    EXPECT_FALSE(pane->statusText().isEmpty());
    EXPECT_NE(pane->findChild<QLabel *>(u"xmark.octagon"_s), nullptr);
}

TEST_F(SettingsViewTest, ContributorsWithUnreadableLogsAreListed)
{
    configure();
    publishFrom(u"anna-team"_s, {{u"Анна Петрова"_s, {axis(0)}}});
    // A colleague with another key: their log cannot be opened with ours.
    const QString otherKey = DirectoryCrypto::newTeamKey();
    ArchiveFixture other;
    other.speaker(u"Глеб Смирнов"_s, {{axis(2), std::nullopt}});
    other.context().save();
    SharedDirectoryExchange::Tools foreign = SharedDirectoryExchange::Tools::make(bare, otherKey, u"gleb-team"_s, path(u"gleb"_s));
    SharedDirectoryExchange::sync(foreign, SharedDirectoryStore::publishableSpeakers(other.context(), {}), Date::now());

    openPane();
    EXPECT_FALSE(sectionShown(u"Диагностика"_s));
    pane->syncNow();
    waitForExchange();
    ASSERT_TRUE(sectionShown(u"Диагностика"_s));
    ASSERT_EQ(service.unreadable().size(), 1);
    EXPECT_TRUE(service.unreadable()[0].startsWith(u"gleb-team"_s));
    bool listed = false;
    for (QLabel *label : pane->findChildren<QLabel *>()) {
        if (label->text() == service.unreadable()[0] && label->isVisibleTo(&window)) {
            listed = true;
            EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
    }
    EXPECT_TRUE(listed);

    visibleButton<QCheckBox>(pane, u"Обмениваться отпечатками с командой"_s)->click();
    EXPECT_FALSE(sectionShown(u"Диагностика"_s));
}

TEST_F(SettingsViewTest, OnlyAGeneratedKeyIsStoredAndAnEmptyFieldKeepsIt)
{
    settings.store().setBool(Settings::enabledKey, true);
    openPane();
    QAbstractButton *copy = visibleButton(pane, u"Копировать"_s);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isEnabled());

    typeKey(u"correct horse battery staple"_s);
    EXPECT_EQ(pane->keyProblem(), u"Нужен ключ команды из 32 знаков A–Z и 2–7, созданный в Sayloom."_s);
    EXPECT_FALSE(Settings::teamKey().has_value());

    int notices = 0;
    QObject::connect(&service, &SharedDirectoryService::changed, [&] { ++notices; });
    typeKey(u"  "_s + teamKey + u"\n"_s);
    EXPECT_TRUE(pane->keyProblem().isEmpty());
    EXPECT_EQ(Settings::teamKey(), teamKey);
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(copy->isEnabled());

    typeKey(QString());
    EXPECT_EQ(Settings::teamKey(), teamKey);
    EXPECT_FALSE(copy->isEnabled());
    typeKey(u"пароль"_s);
    EXPECT_EQ(Settings::teamKey(), teamKey);
}

TEST_F(SettingsViewTest, TheKeyIsShownAndCopiedOnRequest)
{
    configure();
    openPane();
    QLineEdit *key = field(u"Ключ команды"_s);
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    visibleButton(pane, u"Показать"_s)->click();
    EXPECT_EQ(key->echoMode(), QLineEdit::Normal);
    visibleButton(pane, u"Скрыть"_s)->click();
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);

    QGuiApplication::clipboard()->setText(u"что-то другое"_s);
    visibleButton(pane, u"Копировать"_s)->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), teamKey);
    ASSERT_NE(visibleButton(pane, u"Скопировано"_s), nullptr);
    pane->hide();
    pane->show();
    EXPECT_NE(visibleButton(pane, u"Скопировано"_s), nullptr); // for as long as the pane lives
    QGuiApplication::clipboard()->clear();
}

TEST_F(SettingsViewTest, CreatingAKeyAsksBeforeReplacingTheStoredOne)
{
    settings.store().setBool(Settings::enabledKey, true);
    openPane();
    visibleButton(pane, u"Создать ключ команды"_s)->click();
    EXPECT_EQ(pane->keyReplacement(), nullptr); // nothing to replace: no question
    const std::optional<QString> created = Settings::teamKey();
    ASSERT_TRUE(created.has_value());
    EXPECT_TRUE(DirectoryCrypto::isAcceptableTeamKey(*created));
    EXPECT_EQ(field(u"Ключ команды"_s)->text(), *created);
    EXPECT_EQ(field(u"Ключ команды"_s)->echoMode(), QLineEdit::Normal);

    visibleButton(pane, u"Создать ключ команды"_s)->click();
    QMessageBox *question = pane->keyReplacement();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), u"Заменить ключ команды?"_s);
    EXPECT_EQ(buttonTexts(question), (QStringList{u"Заменить"_s, u"Отмена"_s}));
    clickIn(question, u"Отмена"_s);
    EXPECT_EQ(Settings::teamKey(), created);
    EXPECT_EQ(field(u"Ключ команды"_s)->text(), *created);

    visibleButton(pane, u"Создать ключ команды"_s)->click();
    clickIn(pane->keyReplacement(), u"Заменить"_s);
    const std::optional<QString> replaced = Settings::teamKey();
    ASSERT_TRUE(replaced.has_value());
    EXPECT_NE(replaced, created);
    EXPECT_TRUE(DirectoryCrypto::isAcceptableTeamKey(*replaced));
    EXPECT_EQ(field(u"Ключ команды"_s)->text(), *replaced);
}

TEST_F(SettingsViewTest, ConsentAfterThePreviewPublishesAndTheBlockGoesAway)
{
    configure();
    archive.speaker(u"Борис Орлов"_s, {{axis(1), std::nullopt}});
    archive.speaker(u"Анна Петрова"_s, {{axis(0), std::nullopt}});
    archive.context().save();
    openPane();
    ASSERT_NE(visibleButton(pane, u"Посмотреть и опубликовать…"_s), nullptr);
    visibleButton(pane, u"Посмотреть и опубликовать…"_s)->click();
    EXPECT_EQ(pane->previewNames(), (QStringList{u"Анна Петрова"_s, u"Борис Орлов"_s}));
    QMessageBox *question = pane->publishConfirmation();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), u"Опубликовать 2 человека?"_s);
    EXPECT_TRUE(question->informativeText().startsWith(u"В каталог уедут голоса, имена и должности: Анна Петрова, Борис Орлов."_s));
    EXPECT_EQ(buttonTexts(question), (QStringList{u"Не публиковать"_s, u"Опубликовать"_s}));

    clickIn(question, u"Не публиковать"_s);
    EXPECT_FALSE(Settings::publishConsent());
    EXPECT_NE(visibleButton(pane, u"Посмотреть и опубликовать…"_s), nullptr);

    visibleButton(pane, u"Посмотреть и опубликовать…"_s)->click();
    clickIn(pane->publishConfirmation(), u"Опубликовать"_s);
    EXPECT_TRUE(Settings::publishConsent());
    EXPECT_EQ(visibleButton(pane, u"Посмотреть и опубликовать…"_s), nullptr);
    waitForExchange();
    EXPECT_EQ(service.status(), (Status{Status::Synced{2, true}}));
    EXPECT_EQ(pane->statusText(), u"В каталоге 2 человека, ваши данные отправлены"_s);

    // With publishing off the block is not shown either.
    Settings::setPublishConsent(false);
    Q_EMIT service.changed();
    EXPECT_NE(visibleButton(pane, u"Посмотреть и опубликовать…"_s), nullptr);
    visibleButton<QCheckBox>(pane, u"Публиковать моих людей"_s)->click();
    EXPECT_FALSE(Settings::autoPublish());
    EXPECT_EQ(visibleButton(pane, u"Посмотреть и опубликовать…"_s), nullptr);
}

TEST_F(SettingsViewTest, AnEmptyListRecordsNoConsent)
{
    configure();
    archive.speaker(u"Анна Петрова"_s); // named, but without a voiceprint
    archive.context().save();
    openPane();
    visibleButton(pane, u"Посмотреть и опубликовать…"_s)->click();
    QMessageBox *question = pane->publishConfirmation();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(pane->previewNames().isEmpty());
    EXPECT_EQ(question->text(), u"Публиковать пока некого"_s);
    EXPECT_EQ(question->informativeText(), u"Ни у кого из названных людей нет голосовых отпечатков — отправлять нечего."_s);
    EXPECT_EQ(buttonTexts(question), QStringList{u"Понятно"_s});
    clickIn(question, u"Понятно"_s);
    EXPECT_FALSE(Settings::publishConsent());
    EXPECT_TRUE(std::holds_alternative<Status::Idle>(service.status().value)); // nothing was started
    EXPECT_NE(visibleButton(pane, u"Посмотреть и опубликовать…"_s), nullptr);
}

TEST_F(SettingsViewTest, RevokingAfterTheConfirmationWithdrawsTheConsent)
{
    configure();
    archive.speaker(u"Анна Петрова"_s, {{axis(0), std::nullopt}});
    archive.context().save();
    Settings::setPublishConsent(true);
    openPane();
    pane->syncNow();
    waitForExchange();
    ASSERT_EQ(service.status(), (Status{Status::Synced{1, true}}));
    EXPECT_EQ(visibleButton(pane, u"Посмотреть и опубликовать…"_s), nullptr);

    visibleButton(pane, u"Отозвать мой вклад…"_s)->click();
    QMessageBox *question = pane->revokeConfirmation();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), u"Отозвать мой вклад из каталога?"_s);
    EXPECT_EQ(buttonTexts(question), (QStringList{u"Отмена"_s, u"Отозвать"_s}));
    clickIn(question, u"Отмена"_s);
    EXPECT_EQ(service.status(), (Status{Status::Synced{1, true}}));

    visibleButton(pane, u"Отозвать мой вклад…"_s)->click();
    clickIn(pane->revokeConfirmation(), u"Отозвать"_s);
    waitForExchange();
    EXPECT_EQ(service.status(), (Status{Status::Synced{0, true}}));
    EXPECT_FALSE(Settings::publishConsent());
    EXPECT_NE(visibleButton(pane, u"Посмотреть и опубликовать…"_s), nullptr); // asked again before publishing
    // The next sync reads the directory without the own people.
    pane->syncNow();
    waitForExchange();
    EXPECT_EQ(service.status(), (Status{Status::Synced{0, false}}));
}
