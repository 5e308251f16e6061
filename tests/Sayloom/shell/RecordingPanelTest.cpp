// The record button and the recording panel over the real state and store.

#include "ShellFixture.h"

#include "appstate/MeetingTitles.h"
#include "records/Records.h"
#include "settings/AppSettings.h"
#include "shell/RecordControl.h"
#include "shell/RecordingPanelController.h"
#include "shell/RecordingPanelView.h"

#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

class RecordingPanel : public ShellTest {
protected:
    void TearDown() override
    {
        m_controller.reset();
        ShellTest::TearDown();
    }

    RecordingPanelController &controller(AppState &state)
    {
        RecordingPanelController::Environment environment;
        environment.screens = [this] { return screens; };
        environment.now = [this] { return Date(clock.now); };
        environment.flashDelay = [this]() -> QCoro::Task<> {
            auto gate = std::make_shared<Gate>();
            flashGates.push_back(gate);
            co_await qCoro(gate.get(), &Gate::opened);
            ++flashWaitsEnded;
        };
        m_controller = std::make_unique<RecordingPanelController>(state, [this] { ++appOpens; }, environment);
        return *m_controller;
    }
    std::optional<Meeting> recorded(AppState &state) { return meeting(*state.recordingMeetingID()); }
    void press(QWidget *widget, int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Return ? u"\r"_s : QString());
        QCoreApplication::sendEvent(widget, &event);
    }

    QList<ScreenGrab::DisplayInfo> screens{{7, u"Встроенный"_s}};
    std::vector<std::shared_ptr<Gate>> flashGates;
    int flashWaitsEnded = 0;
    int appOpens = 0;
    std::unique_ptr<RecordingPanelController> m_controller;
};

TEST_F(RecordingPanel, RecordControlFollowsTheStatusAndTheElapsedTime)
{
    AppState &state = makeState();
    RecordControl control(state, {[this] { return Date(clock.now); }});
    control.show();
    EXPECT_EQ(control.toolTip(), u"Начать запись звонка"_s);
    EXPECT_EQ(control.accessibleName(), u"Начать запись"_s);
    control.click();
    ASSERT_TRUE(waitUntil([&state] { return state.status() == RecordingStatus::recording && state.recordingStartedAt(); }));
    EXPECT_EQ(control.toolTip(), u"Остановить запись"_s);
    // The clock runs from the recording's start date, not from the tick count.
    clock.now = state.recordingStartedAt()->secondsSince1970() + 3599;
    control.tick();
    EXPECT_EQ(control.shownElapsedText(), u"59:59"_s);
    EXPECT_EQ(control.elapsedLabelText(), u"59:59"_s);
    clock.now += 1;
    control.tick();
    EXPECT_EQ(control.shownElapsedText(), u"1:00:00"_s);
    EXPECT_EQ(control.elapsedLabelText(), u"1:00:00"_s);
    control.adjustSize();
    keepScreenshot(control, u"record-control-recording"_s);
    EXPECT_EQ(clippedTexts(control), QStringList());

    state.micPermissionWasDenied();
    EXPECT_TRUE(control.toolTip().startsWith(u"Запись идёт без вашего голоса"_s));
    EXPECT_TRUE(control.showsMicWarning());
    state.systemCaptureDidFail();
    EXPECT_TRUE(control.toolTip().startsWith(u"Запись звука собеседников прервалась"_s));
    EXPECT_TRUE(control.showsMicWarning());
    EXPECT_TRUE(control.showsSystemWarning());

    recorder->holdStop = true;
    control.click();
    ASSERT_TRUE(waitUntil([&state] { return state.status() == RecordingStatus::stopping; }));
    EXPECT_FALSE(control.isEnabled());
    EXPECT_EQ(control.toolTip(), u"Останавливаю запись…"_s);
    keepScreenshot(control, u"record-control-stopping"_s);
    control.click();
    EXPECT_EQ(recorder->stops, 1);
    ASSERT_TRUE(waitUntil([this] { return recorder->stopWaiting; }));
    recorder->stopGate.open();
    ASSERT_TRUE(waitUntil([&state] { return state.status() == RecordingStatus::idle; }));
    EXPECT_TRUE(control.isEnabled());
    keepScreenshot(control, u"record-control-idle"_s);

    // A new recording never shows the previous one's time.
    clock.now += 100;
    control.click();
    ASSERT_TRUE(waitUntil([&state] { return state.status() == RecordingStatus::recording && state.recordingStartedAt(); }));
    EXPECT_EQ(control.shownElapsedText(), u"00:00"_s);
}

TEST_F(RecordingPanel, ShowsWhileRecordingWithTheSettingOnlyAndPlacesItselfTopRight)
{
    AppState &state = recordingState();
    RecordingPanelController &panel = controller(state);
    EXPECT_EQ(panel.panel(), nullptr);
    panel.show();
    ASSERT_NE(panel.panel(), nullptr);
    EXPECT_TRUE(panel.panel()->isVisible());
    EXPECT_TRUE(panel.panel()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel.panel()->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(panel.panel()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(panel.panel()->pos(), RecordingPanelController::firstFrame(area, panel.panel()->size()).topLeft());
    EXPECT_EQ(panel.panel()->geometry().right() + 1, area.right() + 1 - RecordingPanelController::margin);
    EXPECT_FALSE(QApplication::activeWindow() == panel.panel()) << "showing the panel took the keyboard";
    keepScreenshot(*panel.panel(), u"recording-panel"_s);
    EXPECT_EQ(clippedTexts(*panel.panel()), QStringList());

    // Elapsed minutes are not folded into hours.
    clock.now = state.recordingStartedAt()->secondsSince1970() + 62 * 60 + 5;
    panel.view()->updateElapsed();
    EXPECT_EQ(panel.view()->elapsedText(), u"62:05"_s);

    // Unpinning drops the level for this run; the menu entry follows.
    panel.toggleForeground();
    EXPECT_FALSE(panel.panel()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    panel.view()->moreMenu()->popup(QPoint(0, 0));
    QStringList entries;
    for (QAction *entry : panel.view()->moreMenu()->actions())
        entries.append(entry->text());
    panel.view()->moreMenu()->hide();
    EXPECT_EQ(entries, (QStringList{u"Открыть приложение"_s, u"Закрепить поверх окон"_s, u"Показывать на скриншотах"_s, QString(),
                                    u"Выключить панель"_s}));
    panel.hide();
    panel.show();
    EXPECT_FALSE(panel.panel()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // Shareable is a setting; a change made elsewhere counts from the next show.
    panel.toggleShareable();
    EXPECT_TRUE(AppSettings::recordingPanelShareable());
    EXPECT_TRUE(panel.panelState().shareable());
    settings().setBool(AppSettings::recordingPanelShareableKey, false);
    EXPECT_TRUE(panel.panelState().shareable());
    panel.show();
    EXPECT_FALSE(panel.panelState().shareable());

    // "Выключить панель" hides it and keeps it off.
    settings().setBool(AppSettings::recordingPanelKey, true);
    panel.disable();
    EXPECT_FALSE(panel.panel()->isVisible());
    EXPECT_FALSE(AppSettings::recordingPanelEnabled());
    EXPECT_TRUE(settings().contains(AppSettings::recordingPanelKey));
}

TEST_F(RecordingPanel, OurOwnScreenshotsLeaveOutAPanelThatIsNotShareable)
{
    AppState &state = recordingState();
    RecordingPanelController &panel = controller(state);
    panel.show();
    QWidget &window = *panel.panel();
    ASSERT_TRUE(waitUntil([&window] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    QScreen *screen = QGuiApplication::primaryScreen();
    const quint32 displayID = ScreenGrab::displayID(*screen);
    const QPoint inside = window.geometry().center();
    const QColor own = window.grab().toImage().pixelColor(window.mapFromGlobal(inside));
    const auto shot = [&] {
        const auto grabbed = runSync(ScreenGrab::grab(displayID));
        return std::get<QImage>(grabbed).pixelColor(inside - screen->geometry().topLeft());
    };

    // Shareable: the panel is in the picture (once the server has drawn it).
    panel.toggleShareable();
    ASSERT_TRUE(waitUntil([&] { return shot() == own; })) << "the panel never reached the screen";
    // Not shareable: it leaves the picture and comes back right after.
    panel.toggleShareable();
    EXPECT_NE(shot(), own);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(panel.isHiddenForScreenshot());
}

TEST_F(RecordingPanel, ASavedFrameIsUsedAsItIs)
{
    settings().setString(RecordingPanelController::frameKey, u"40 60 300 260"_s);
    AppState &state = recordingState();
    RecordingPanelController &panel = controller(state);
    panel.show();
    EXPECT_EQ(panel.panel()->geometry(), QRect(40, 60, 300, 260));
}

TEST_F(RecordingPanel, TheTitleIsCommittedOnReturnLeavingTheFieldAndStop)
{
    AppState &state = recordingState();
    RecordingPanelController &panel = controller(state);
    panel.show();
    RecordingPanelView &view = *panel.view();
    const Date startedAt = recorded(state)->startedAt();

    view.titleField()->setText(u"  Планёрка  "_s);
    press(view.titleField(), Qt::Key_Return);
    EXPECT_EQ(recorded(state)->title(), u"Планёрка"_s);
    EXPECT_EQ(view.titleField()->text(), u"Планёрка"_s);

    view.titleField()->setText(u"Созвон с клиентом"_s);
    QFocusEvent blur(QEvent::FocusOut);
    QCoreApplication::sendEvent(view.titleField(), &blur);
    EXPECT_EQ(recorded(state)->title(), u"Созвон с клиентом"_s);

    // Only spaces give the default title again and empty the field.
    view.titleField()->setText(u"   "_s);
    press(view.titleField(), Qt::Key_Return);
    EXPECT_EQ(recorded(state)->title(), MeetingTitles::defaultMeetingTitle(startedAt));
    EXPECT_EQ(view.titleField()->text(), QString());

    // The stop key commits a title not yet submitted, then stops.
    const QUuid meetingID = *state.recordingMeetingID();
    view.titleField()->setText(u"Итоги недели"_s);
    view.stopKey()->click();
    ASSERT_TRUE(waitUntil([&state] { return state.status() == RecordingStatus::idle; }));
    EXPECT_EQ(meeting(meetingID)->title(), u"Итоги недели"_s);
}

TEST_F(RecordingPanel, NotesBecomeMarksAndEmptyTheField)
{
    AppState &state = recordingState();
    RecordingPanelController &panel = controller(state);
    panel.show();
    RecordingPanelView &view = *panel.view();
    const auto marks = [this] {
        QList<std::pair<BookmarkKind, QString>> found;
        for (const Bookmark &mark : store.context().fetch(FetchDescriptor<Bookmark>()))
            found.append({mark.kind(), mark.note()});
        std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
        return found;
    };

    view.noteField()->setPlainText(u" \n "_s);
    EXPECT_FALSE(view.saveNoteKey()->isVisibleTo(&view));
    press(view.noteField(), Qt::Key_Return);
    EXPECT_TRUE(marks().isEmpty());

    view.noteField()->setPlainText(u"  уточнить сроки  "_s);
    EXPECT_TRUE(view.saveNoteKey()->isVisibleTo(&view));
    view.markKeys().at(1)->click();   // "Вопрос"
    EXPECT_EQ(view.noteField()->toPlainText(), QString());
    view.markKeys().at(0)->click();   // "Важно", no note
    view.noteField()->setPlainText(u"бюджет согласован"_s);
    press(view.noteField(), Qt::Key_Return);
    EXPECT_EQ(marks(), (QList<std::pair<BookmarkKind, QString>>{{BookmarkKind::important, QString()},
                                                               {BookmarkKind::note, u"бюджет согласован"_s},
                                                               {BookmarkKind::question, u"уточнить сроки"_s}}));
    EXPECT_EQ(view.markKeys().at(1)->toolTip(), u"Отметить момент: вопрос"_s);
    EXPECT_EQ(view.markKeys().at(1)->accessibleName(), u"Отметить: Вопрос"_s);

    // A new meeting starts with empty fields.
    view.noteField()->setPlainText(u"черновик"_s);
    view.titleField()->setText(u"черновик"_s);
    state.stopRecording();
    ASSERT_TRUE(waitUntil([&state] { return state.status() == RecordingStatus::idle; }));
    state.startRecording(false);
    ASSERT_TRUE(waitUntil([&state] { return state.recordingMeetingID().has_value(); }));
    EXPECT_EQ(view.noteField()->toPlainText(), QString());
    EXPECT_EQ(view.titleField()->text(), QString());
}

TEST_F(RecordingPanel, TheCheckMarkMovesBetweenScreenshotKeys)
{
    screens = {{7, u"Встроенный"_s}, {9, u"DELL U2720Q"_s}};
    AppState &state = makeState([](AppState::Options &options) {
        options.grabDisplay = [](quint32) -> QCoro::Task<std::variant<QImage, QString>> {
            QImage image(4, 4, QImage::Format_RGB32);
            image.fill(Qt::gray);
            co_return std::variant<QImage, QString>(image);
        };
    });
    state.startRecording(false);
    ASSERT_TRUE(waitUntil([&state] { return state.recordingStartedAt().has_value(); }));
    RecordingPanelController &panel = controller(state);
    panel.show();
    RecordingPanelView &view = *panel.view();
    ASSERT_EQ(view.screenshotKeys().size(), 2);
    EXPECT_EQ(view.screenshotKeys().at(0)->text(), u"1"_s);
    EXPECT_EQ(view.screenshotKeys().at(1)->toolTip(), u"Снимок экрана: DELL U2720Q"_s);

    view.screenshotKeys().at(0)->click();
    EXPECT_EQ(view.flashedDisplay(), 7u);
    view.screenshotKeys().at(1)->click();
    EXPECT_EQ(view.flashedDisplay(), 9u);
    ASSERT_EQ(flashGates.size(), 2u);
    // The first key's wait ends: the second key keeps its mark.
    flashGates[0]->open();
    ASSERT_TRUE(waitUntil([this] { return flashWaitsEnded == 1; }));
    EXPECT_EQ(view.flashedDisplay(), 9u);
    flashGates[1]->open();
    ASSERT_TRUE(waitUntil([&view] { return !view.flashedDisplay(); }));
    EXPECT_EQ(played.count(ShellSounds::Sound::shutter), 2);
    EXPECT_TRUE(waitUntil([this] { return store.context().fetch(FetchDescriptor<Screenshot>()).size() == 2; }));

    // One screen: a single key without a number.
    screens = {{7, u"Встроенный"_s}};
    view.rebuildScreenshotKeys();
    ASSERT_EQ(view.screenshotKeys().size(), 1);
    EXPECT_EQ(view.screenshotKeys().at(0)->text(), QString());
    EXPECT_EQ(view.screenshotKeys().at(0)->toolTip(), u"Снимок экрана → к встрече"_s);
}

} // namespace
