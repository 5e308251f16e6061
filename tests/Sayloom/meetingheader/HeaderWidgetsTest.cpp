// The meeting header's widgets under the offscreen platform, on a real store file.

#include "AppStateStore.h"
#include "TestSupport.h"

#include "appstate/AppState.h"
#include "capture/AudioRecorder.h"
#include "interfacekit/MarkdownTextView.h"
#include "journal/NameCueJournal.h"
#include "meetingheader/BulkEditDialogs.h"
#include "meetingheader/DerivedTextEditor.h"
#include "meetingheader/ExpandableBody.h"
#include "meetingheader/HeaderControls.h"
#include "meetingheader/HeaderLayout.h"
#include "meetingheader/LiveProgressBars.h"
#include "meetingheader/MeetingAuditDriver.h"
#include "meetingheader/MeetingExportPanels.h"
#include "meetingheader/MeetingTitleField.h"
#include "meetingheader/SummarySection.h"
#include "records/Records.h"
#include "settings/AppSettings.h"
#include "storage/StoreHealth.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

// Content of a known natural height.
class Block : public QWidget {
public:
    explicit Block(int height) : m_height(height) {}
    QSize sizeHint() const override { return {200, m_height}; }

private:
    int m_height;
};

void press(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(widget, &up);
}

// A shown, active window holding the widget, so that keyboard focus is real.
class ActiveWindow {
public:
    explicit ActiveWindow(QWidget *content)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(content);
        other = new QLineEdit(&window);
        layout->addWidget(other);
        window.resize(700, 400);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(waitUntil([this] { return window.isActiveWindow(); }));
    }
    void focus(QWidget *widget) { widget->setFocus(Qt::MouseFocusReason); EXPECT_TRUE(waitUntil([widget] { return widget->hasFocus(); })); }

    QWidget window;
    QLineEdit *other;
};

class HeaderWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StoreHealth::shared().reset();
        AppSettings::StorageLocation::setCustomDataDirectory(store.folder());
    }
    void TearDown() override
    {
        state.reset();
        AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt);
        StoreHealth::shared().reset();
    }
    AppState &makeState()
    {
        AppState::Options options;
        options.headless = true;
        options.container = store.sharedContainer();
        options.systemBus = [] { return QDBusConnection(u"no-system-bus"_s); };
        options.presentAlert = [this](const QString &title, const QString &) { alerts.append(title); };
        state = std::make_unique<AppState>(std::make_shared<AudioRecorder>(), std::move(options));
        return *state;
    }
    QString storedTitle(const QUuid &id)
    {
        auto reader = store.openAgain();
        return fetchById<Meeting>(reader->mainContext(), id)->title();
    }

    AppSettings::StoreOverride settings;
    AppStateStore store;
    std::unique_ptr<AppState> state;
    QStringList alerts;
};

} // namespace

TEST_F(HeaderWidgetsTest, ExpandableBodyCutsOnlyRealOverflow)
{
    struct Case {
        int height;
        bool overflowing;
        int shown;
    };
    for (const Case &c : {Case{151, false, 151}, Case{152, true, 150}, Case{40, false, 40}}) {
        ExpandableBody body(new Block(c.height), 150, Qt::white);
        body.resize(300, body.heightForWidth(300));
        EXPECT_EQ(body.isOverflowing(), c.overflowing) << c.height;
        EXPECT_EQ(body.shownHeight(), c.shown);
        EXPECT_EQ(body.isFadeShown(), c.overflowing);
        EXPECT_EQ(body.toggleText(), c.overflowing ? u"Показать полностью"_s : QString());
        if (!c.overflowing)
            continue;
        body.toggle()->click();
        EXPECT_TRUE(body.isExpanded());
        EXPECT_EQ(body.toggleText(), u"Свернуть"_s);
        EXPECT_FALSE(body.isFadeShown());
        EXPECT_EQ(body.shownHeight(), c.height);
    }
}

TEST_F(HeaderWidgetsTest, EditorSavesOnlyWhatMayBeSaved)
{
    DerivedTextEditor editor(u"  \n "_s, false);
    int saves = 0;
    int cancels = 0;
    QObject::connect(&editor, &DerivedTextEditor::saveRequested, [&] { ++saves; });
    QObject::connect(&editor, &DerivedTextEditor::cancelRequested, [&] { ++cancels; });
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    EXPECT_EQ(editor.textArea()->height(), 160);
    press(editor.textArea(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(saves, 0);
    editor.setDraft(u"Итоги"_s);
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    press(editor.textArea(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(saves, 1);
    press(editor.textArea(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(editor.hintLabel()->text(), u"Markdown: **жирный**, пункты списка — с «- »"_s);
    DerivedTextEditor empty(QString(), true);
    EXPECT_TRUE(empty.saveButton()->isEnabled());
}

TEST_F(HeaderWidgetsTest, SummarySectionCopiesEditsAndDeletesThroughThePageActions)
{
    QStringList saved;
    int deletes = 0;
    DerivedTextEditing editing{true, std::nullopt, false, [&saved](const QString &text) { saved.append(text); }};
    SummarySection section(u"Саммари"_s, u"text.quote"_s, u"# Итог\n\n- пункт"_s, [&deletes] { ++deletes; }, editing);
    section.resize(500, 400);
    section.show();

    EXPECT_TRUE(section.editedMark()->isVisibleTo(&section));
    EXPECT_EQ(section.collapseButton()->toolTip(), u"Свернуть «Саммари»"_s);
    EXPECT_EQ(section.editButton()->toolTip(), u"Редактировать «Саммари»"_s);
    section.collapseButton()->click();
    EXPECT_TRUE(section.isCollapsed());
    EXPECT_EQ(section.collapseButton()->toolTip(), u"Развернуть «Саммари»"_s);
    EXPECT_EQ(section.chevronSymbol(), u"chevron.right"_s);
    EXPECT_FALSE(section.body()->isVisibleTo(&section));

    // Editing expands; the clipboard takes the stored text, not the draft.
    section.editButton()->click();
    EXPECT_TRUE(section.isEditing());
    EXPECT_FALSE(section.isCollapsed());
    ASSERT_TRUE(section.editor());
    section.editor()->setDraft(u"Черновик"_s);
    section.copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"# Итог\n\n- пункт"_s);
    EXPECT_EQ(section.copySymbol(), u"checkmark"_s);
    EXPECT_TRUE(waitUntil([&] { return !section.didCopy(); }));
    EXPECT_EQ(section.copySymbol(), u"doc.on.doc"_s);

    section.editor()->cancelButton()->click();
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_FALSE(section.isEditing());
    section.editButton()->click();
    EXPECT_EQ(section.editor()->draft(), u"# Итог\n\n- пункт"_s);
    section.editor()->setDraft(u"Новый текст"_s);
    section.editor()->saveButton()->click();
    EXPECT_EQ(saved, QStringList{u"Новый текст"_s});
    EXPECT_FALSE(section.isEditing());
    section.deleteButton()->click();
    EXPECT_EQ(deletes, 1);

    // Without editing or deletion the buttons are gone; a reason disables editing.
    SummarySection plain(u"Сценарий"_s, u"sparkles"_s, u"текст"_s);
    EXPECT_FALSE(plain.editButton()->isVisibleTo(&plain));
    EXPECT_FALSE(plain.deleteButton()->isVisibleTo(&plain));
    EXPECT_FALSE(plain.editedMark()->isVisibleTo(&plain));
    SummarySection busy(u"Саммари"_s, u"text.quote"_s, u"текст"_s, {},
                        DerivedTextEditing{false, u"Идёт пересборка саммари"_s, false, [](const QString &) {}});
    EXPECT_FALSE(busy.editButton()->isEnabled());
    EXPECT_EQ(busy.editButton()->toolTip(), u"Идёт пересборка саммари"_s);
}

TEST_F(HeaderWidgetsTest, TitleFieldCommitsAndFollowsOutsideChangesOnlyWhenUnfocused)
{
    Meeting meeting = store.meeting(u"Встреча"_s);
    store.context().save();
    auto *field = new MeetingTitleField(meeting, store.context());
    ActiveWindow window(field);
    EXPECT_EQ(field->draft(), u"Встреча"_s);

    // Return saves and shows the mark; blank text falls back to the default title.
    window.focus(field->field());
    field->field()->setText(u"  Планёрка  "_s);
    press(field->field(), Qt::Key_Return);
    EXPECT_EQ(storedTitle(meeting.id()), u"Планёрка"_s);
    EXPECT_EQ(field->draft(), u"Планёрка"_s);
    EXPECT_TRUE(field->isSavedMarkShown());
    EXPECT_TRUE(waitUntil([&] { return !field->isSavedMarkShown(); }));

    // While typing, a title written elsewhere does not replace the draft; losing focus saves it.
    field->field()->setText(u"Моё название"_s);
    meeting.setTitle(u"Автоназвание"_s);
    store.context().save();
    QCoreApplication::processEvents();
    EXPECT_EQ(field->draft(), u"Моё название"_s);
    window.focus(window.other);
    EXPECT_EQ(storedTitle(meeting.id()), u"Моё название"_s);

    // Unfocused, the draft follows the stored title.
    meeting.setTitle(u"Снаружи"_s);
    store.context().save();
    EXPECT_TRUE(waitUntil([&] { return field->draft() == u"Снаружи"_s; }));

    // A failed save shows no mark and is reported.
    ASSERT_TRUE(store.runSql(u"CREATE TRIGGER refuse BEFORE UPDATE ON ZMEETING BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s));
    window.focus(field->field());
    field->field()->setText(u"Не сохранится"_s);
    press(field->field(), Qt::Key_Return);
    EXPECT_FALSE(field->isSavedMarkShown());
    EXPECT_TRUE(StoreHealth::shared().failure());
    ASSERT_TRUE(store.runSql(u"DROP TRIGGER refuse;"_s));

    // Hidden after having had focus: the draft is saved.
    field->field()->setText(u"При уходе"_s);
    field->hide();
    EXPECT_EQ(storedTitle(meeting.id()), u"При уходе"_s);
}

TEST_F(HeaderWidgetsTest, FavouriteAndSpeakerFilter)
{
    Meeting meeting = store.meeting(u"Звезда"_s);
    Speaker named = store.speaker(u"Ольга"_s);
    Speaker voice = store.speaker(u"Собеседник 1"_s);
    voice.setIsNamed(false);
    store.context().save();

    FavoriteToggle star(meeting, store.context());
    EXPECT_EQ(star.text(), u"В избранное"_s);
    EXPECT_EQ(star.toolTip(), u"Добавить в избранное"_s);
    star.click();
    EXPECT_EQ(star.text(), u"В избранном"_s);
    EXPECT_TRUE(fetchById<Meeting>(store.openAgain()->mainContext(), meeting.id())->isFavorite());
    star.click();
    EXPECT_FALSE(fetchById<Meeting>(store.openAgain()->mainContext(), meeting.id())->isFavorite());

    SpeakerFilterMenu filter;
    filter.setParticipants({named, voice}, MeetingSpeakerColors());
    QList<QSet<QUuid>> written;
    QObject::connect(&filter, &SpeakerFilterMenu::selectionChanged, [&](const QSet<QUuid> &s) { written.append(s); });
    EXPECT_EQ(filter.text(), u"Все"_s);
    filter.showPanel();
    EXPECT_EQ(filter.rowTexts(), (QStringList{u"✓ Все участники"_s, u"Только безымянные"_s, u"Ольга"_s, u"Собеседник 1"_s}));
    filter.chooseUnnamed();
    EXPECT_EQ(filter.text(), u"Собеседник 1"_s);
    EXPECT_TRUE(filter.panel()->isVisible());
    EXPECT_EQ(filter.rowTexts(), (QStringList{u"Все участники"_s, u"✓ Только безымянные"_s, u"Ольга"_s, u"✓ Собеседник 1"_s}));
    filter.toggleParticipant(named.id());
    EXPECT_EQ(filter.text(), u"Выбрано: 2"_s);
    filter.chooseAll();
    EXPECT_EQ(written, (QList<QSet<QUuid>>{{voice.id()}, {voice.id(), named.id()}, {}}));
}

TEST_F(HeaderWidgetsTest, ProgressLinesFollowTheStateAndStopTheirOperations)
{
    AppState &appState = makeState();
    Meeting meeting = store.meeting(u"Обрабатывается"_s);
    Meeting other = store.meeting(u"Другая"_s);
    store.context().save();
    LiveProgressBars bars(appState, meeting.id());
    EXPECT_TRUE(bars.bars().isEmpty());

    static_cast<void>(appState.registerOperation(OperationChannel::summary, OperationScope::meeting(meeting.id())));
    appState.publishProgress(ProgressChannel::summary, u"Пишу саммари…"_s);
    static_cast<void>(appState.registerOperation(OperationChannel::improve, OperationScope::meeting(meeting.id())));
    appState.publishProgress(ProgressChannel::improve, u"Улучшаю текст…"_s, 0.5);
    static_cast<void>(appState.registerOperation(OperationChannel::title, OperationScope::meeting(other.id())));
    appState.publishProgress(ProgressChannel::title, u"Придумываю название…"_s);
    ASSERT_TRUE(waitUntil([&] { return bars.bars().size() == 2; }));
    EXPECT_EQ(bars.bars()[0]->text(), u"Улучшаю текст… 50%"_s);
    EXPECT_TRUE(bars.bars()[0]->isDeterminate());
    EXPECT_EQ(bars.bars()[0]->bar()->width(), 160);
    EXPECT_EQ(bars.bars()[1]->text(), u"Пишу саммари…"_s);
    EXPECT_FALSE(bars.bars()[1]->isDeterminate());
    ASSERT_TRUE(bars.bars()[1]->stopButton());
    EXPECT_EQ(bars.bars()[1]->stopButton()->toolTip(), u"Остановить распознавание"_s);

    bars.bars()[0]->stopButton()->click();
    EXPECT_TRUE(waitUntil([&] { return bars.bars().size() == 2 && bars.bars()[0]->text() == u"Останавливаю…"_s; }));
    // A scenario that has ended meanwhile: stopping it changes nothing.
    LiveProgressBars::stop(appState, LiveProgressBars::Stop::scenario);
    EXPECT_FALSE(appState.progress().line(ProgressChannel::scenario));

    appState.releaseOperation(OperationChannel::summary);
    appState.publishProgress(ProgressChannel::summary, std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return bars.bars().size() == 1; }));
}

TEST_F(HeaderWidgetsTest, DialogsActOnceOnConfirmAndNeverOnCancel)
{
    QWidget page;
    page.show();
    QList<BulkDelete> deleted;
    QList<BulkReassign> moved;
    QList<NamingTarget> named;
    BulkEditDialogs dialogs(&page, [&](const BulkDelete &r) { deleted.append(r); }, [&](const BulkReassign &r) { moved.append(r); },
                            [&](const NamingTarget &r) { named.append(r); });

    const BulkDelete deletion{QUuid::createUuid(), {fixedUuid(1), fixedUuid(2)}, 2};
    dialogs.requestDelete(deletion);
    ASSERT_TRUE(dialogs.dialog());
    EXPECT_EQ(dialogs.dialog()->text(), u"Удалить 2 реплики из транскрипта?"_s);
    QPushButton *cancel = nullptr;
    for (QAbstractButton *button : dialogs.dialog()->buttons())
        if (button->text() == u"Отмена"_s)
            cancel = qobject_cast<QPushButton *>(button);
    ASSERT_TRUE(cancel);
    cancel->click();
    EXPECT_TRUE(waitUntil([&] { return !dialogs.dialog(); }));
    EXPECT_TRUE(deleted.isEmpty());
    EXPECT_FALSE(dialogs.pendingDelete());

    const BulkReassign reassign{QUuid::createUuid(), {fixedUuid(3)}, fixedUuid(9), u"Ольга"_s, 2};
    dialogs.requestReassign(reassign);
    ASSERT_TRUE(dialogs.dialog());
    EXPECT_EQ(dialogs.dialog()->text(), u"Перенести реплики 2 участников к «Ольга»?"_s);
    for (QAbstractButton *button : dialogs.dialog()->buttons())
        if (button->text() == u"Перенести"_s)
            button->click();
    EXPECT_TRUE(waitUntil([&] { return !dialogs.dialog(); }));
    EXPECT_EQ(moved, QList<BulkReassign>{reassign});
    EXPECT_FALSE(dialogs.pendingReassign());

    // Cleared from the page's side: the dialog goes and nothing runs.
    dialogs.requestNaming(NamingTarget{QUuid::createUuid(), {fixedUuid(4)}, true, 3});
    ASSERT_TRUE(dialogs.dialog());
    dialogs.clear();
    QCoreApplication::processEvents();
    EXPECT_TRUE(named.isEmpty());
    EXPECT_EQ(deleted.size(), 0);
}

TEST_F(HeaderWidgetsTest, MarkdownExportWritesPrivateFilesOrAlerts)
{
    Meeting meeting = MeetingBuilder(store, u"Итоги недели"_s).summary(u"Всё хорошо"_s, false).build();
    store.context().save();
    QTemporaryDir folder;
    QWidget page;
    page.show();
    QStringList shown;
    const auto alert = [&shown](const QString &title, const QString &text) { shown.append(title + u": "_s + text); };

    QFileDialog *cancelled = MeetingExportPanels::saveMeetingMarkdownPanel(meeting, &page, alert);
    EXPECT_TRUE(cancelled->selectedFiles().value(0).endsWith(u".md"_s));
    cancelled->reject();
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());

    const QString path = folder.path() + u"/итоги.md"_s;
    QFileDialog *panel = MeetingExportPanels::saveMeetingMarkdownPanel(meeting, &page, alert);
    // Later edits do not reach the file: the text was made when the panel opened.
    meeting.setSummary(u"Изменено после"_s);
    panel->selectFile(path);
    static_cast<QDialog *>(panel)->accept();
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    EXPECT_TRUE(text.contains(u"Всё хорошо"_s));
    EXPECT_FALSE(text.contains(u"Изменено после"_s));
    EXPECT_TRUE(shown.isEmpty());

    // A place that cannot take a file (its folder is a file): the alert, no file. Tests run as root,
    // for whom a read-only folder is still writable.
    writeTestFile(folder.path() + u"/не-папка"_s, "x");
    EXPECT_TRUE(MeetingExportPanels::writePrivateText(folder.path() + u"/не-папка/итоги.md"_s, u"текст"_s));
    QFileDialog *failing = MeetingExportPanels::saveMeetingMarkdownPanel(meeting, &page, alert);
    Q_EMIT failing->fileSelected(folder.path() + u"/не-папка/итоги.md"_s);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().startsWith(u"Не удалось сохранить файл: "_s));
    failing->reject();
}

TEST_F(HeaderWidgetsTest, TierHeaderRebuildsOnlyAcrossBands)
{
    TierMeasuredHeader header([](HeaderTier tier) {
        return new QLabel(tier == HeaderTier::wide ? u"wide"_s : tier == HeaderTier::compact ? u"compact"_s : u"stacked"_s);
    });
    const QList<std::pair<int, HeaderTier>> widths = {{469, HeaderTier::stacked}, {470, HeaderTier::compact},
                                                      {639, HeaderTier::compact}, {640, HeaderTier::wide},
                                                      {700, HeaderTier::wide}, {600, HeaderTier::compact}};
    int builds = header.buildCount();
    HeaderTier previous = header.tier();
    for (const auto &[width, tier] : widths) {
        header.resize(width, 80);
        QResizeEvent resize(QSize(width, 80), QSize());
        QCoreApplication::sendEvent(&header, &resize);
        EXPECT_EQ(header.tier(), tier) << width;
        if (tier != previous)
            ++builds;
        EXPECT_EQ(header.buildCount(), builds) << width;
        previous = tier;
    }
}

TEST_F(HeaderWidgetsTest, AuditDriverRunsOncePerSettledKeyAndRetriesAfterADeletingSave)
{
    Speaker alla = store.speaker(u"Алла"_s);
    Speaker boris = store.speaker(u"Борис"_s);
    MeetingBuilder builder(store, u"Аудит"_s);
    for (int i = 0; i < 4; ++i) {
        builder.line(i * 4, i * 4 + 2, u"алла"_s, alla, {1, 0.01f * i, 0, 0});
        builder.line(i * 4 + 2, i * 4 + 4, u"борис"_s, boris, {0, 0.01f * i, 1, 0});
    }
    builder.line(20, 22, u"подозрительная"_s, alla, {0, 0, 1, 0.01f});
    Meeting meeting = builder.build();
    store.context().save();

    bool processing = true;
    MeetingAuditDriver driver(store.sharedContainer());
    driver.setProcessingCheck([&processing] { return processing; });
    driver.setMeeting(meeting.id(), meeting.persistentModelID());
    // While the meeting is in the pipeline nothing runs and nothing is shown.
    driver.setSignature(1);
    EXPECT_FALSE(driver.isWaiting());
    EXPECT_TRUE(driver.result().isEmpty());

    // Keys that change within the delay start one run, for the last key.
    processing = false;
    driver.setSignature(2);
    driver.setSignature(3);
    ASSERT_TRUE(waitUntil([&] { return !driver.result().doubts.isEmpty(); }));
    EXPECT_EQ(driver.runsStarted(), 1);
    EXPECT_EQ(driver.key().signature, 3);

    // A known signature is applied from the cache without a run.
    driver.setSignature(4);
    ASSERT_TRUE(waitUntil([&] { return driver.runsStarted() == 2 && !driver.isRunning(); }));
    driver.setSignature(3);
    EXPECT_FALSE(driver.isWaiting());
    EXPECT_EQ(driver.runsStarted(), 2);
    EXPECT_EQ(driver.result().doubts.size(), 1);

    // A save that deletes a line while a run is under way: that run is dropped and one new run starts.
    QObject::connect(&driver, &MeetingAuditDriver::runStarted, &driver, [&] {
        if (driver.runsStarted() != 3)
            return;
        for (const Utterance &line : meeting.utterances()) {
            if (line.text() == u"подозрительная"_s)
                store.context().remove(line);
        }
        store.context().save();
    });
    driver.setSignature(5);
    ASSERT_TRUE(waitUntil([&] { return driver.runsStarted() == 4 && !driver.isRunning() && !driver.isWaiting(); }));
    EXPECT_EQ(driver.key(), (AuditTaskKey{5, 1}));
    EXPECT_TRUE(driver.result().doubts.isEmpty());
    EXPECT_EQ(driver.runsStarted(), 4);
}

TEST_F(HeaderWidgetsTest, StateDeletionEndsLiveDraftsAndPurgesBothJournals)
{
    AppState &appState = makeState();
    QList<std::pair<QUuid, AppState::LiveDraftEnd>> retired;
    appState.setLiveDraftRetirer([&retired](const QUuid &id, AppState::LiveDraftEnd end) { retired.append({id, end}); });
    Meeting first = MeetingBuilder(store, u"Первая"_s).attachment(u"файл.txt"_s).build();
    Meeting second = MeetingBuilder(store, u"Вторая"_s).build();
    Meeting kept = MeetingBuilder(store, u"Остаётся"_s).build();
    store.context().save();
    const QString nameCues = NameCueJournal::defaultURL();
    NameCueJournal::Line line;
    line.type = u"run"_s;
    line.at = Date(1'772'746'200);
    for (const Meeting &meeting : {first, second, kept}) {
        line.meeting = meeting.id();
        NameCueJournal::append(line, nameCues);
    }
    const QString attachmentFolder = first.attachments().first().folderURL();
    QDir().mkpath(attachmentFolder);

    QStringList seen;
    ASSERT_TRUE(appState.deleteMeetings({first, second}, store.context(), true, [&seen](const Meeting &m) { seen.append(m.title()); }));
    EXPECT_EQ(seen, (QStringList{u"Первая"_s, u"Вторая"_s}));
    EXPECT_EQ(retired, (QList<std::pair<QUuid, AppState::LiveDraftEnd>>{{first.id(), AppState::LiveDraftEnd::gone},
                                                                       {second.id(), AppState::LiveDraftEnd::gone}}));
    EXPECT_FALSE(QFileInfo::exists(attachmentFolder));
    EXPECT_TRUE(waitUntil([&] { return NameCueJournal::read(nameCues).size() == 1; }));
    EXPECT_EQ(NameCueJournal::read(nameCues).first().meeting, kept.id());
}
