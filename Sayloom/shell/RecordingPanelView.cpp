#include "shell/RecordingPanelView.h"

#include "interfacekit/TimeText.h"
#include "shell/MeetingTitleCommit.h"
#include "shell/RecordingPanelController.h"
#include "shell/ShellSounds.h"
#include "shell/ShellSymbols.h"
#include "store/ModelContext.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <QCoroTimer>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

QColor kindColor(BookmarkKind kind)
{
    switch (kind) {
    case BookmarkKind::important:
        return QColor(255, 149, 0);
    case BookmarkKind::question:
        return QColor(0, 122, 255);
    case BookmarkKind::todo:
        return QColor(52, 199, 89);
    case BookmarkKind::decision:
        return QColor(175, 82, 222);
    case BookmarkKind::note:
        return QColor(48, 176, 199);
    }
    return Qt::gray;
}

// The key caps of the mark and screenshot keys: a rounded key with a lower edge and a thin rim.
QString keyStyle(int minHeight)
{
    return QStringLiteral("QToolButton { min-height: %1px; border-radius: 9px; border: 1px solid palette(mid);"
                          " border-bottom: 2px solid rgba(0,0,0,46); background: palette(base); padding: 2px; }"
                          " QToolButton:pressed { background: palette(midlight); }")
        .arg(minHeight);
}

QString fieldStyle()
{
    return u"background: rgba(128,128,128,20); border-radius: 9px;"_s;
}

} // namespace

RecordingPanelView::RecordingPanelView(AppState &appState, PanelState &panelState, Actions actions, QWidget *parent)
    : QWidget(parent), m_appState(appState), m_panelState(panelState), m_actions(std::move(actions))
{
    setObjectName(u"recordingPanelView"_s);
    setMinimumWidth(196);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(11, 11, 11, 11);
    column->setSpacing(9);

    // 1. Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(9);
    auto *dot = new QLabel;
    dot->setFixedSize(9, 9);
    dot->setStyleSheet(u"background: rgb(255,59,48); border-radius: 4px;"_s);
    header->addWidget(dot);
    m_elapsed = new QLabel(m_elapsedText);
    QFont elapsedFont = m_elapsed->font();
    elapsedFont.setPixelSize(19);
    elapsedFont.setWeight(QFont::Medium);
    elapsedFont.setStyleHint(QFont::Monospace);
    elapsedFont.setFamilies({u"DejaVu Sans Mono"_s, u"monospace"_s});
    m_elapsed->setFont(elapsedFont);
    header->addWidget(m_elapsed);
    header->addStretch(1);
    m_more = new QToolButton;
    m_more->setObjectName(u"panelMore"_s);
    m_more->setToolTip(u"Ещё"_s);
    m_more->setText(u"⋯"_s);
    m_more->setIcon(ShellSymbols::icon(u"ellipsis"_s));
    m_more->setAutoRaise(true);
    m_more->setFixedSize(24, 26);
    m_more->setPopupMode(QToolButton::InstantPopup);
    m_more->setStyleSheet(u"QToolButton::menu-indicator { image: none; }"_s);
    m_moreMenu = new QMenu(m_more);
    m_more->setMenu(m_moreMenu);
    connect(m_moreMenu, &QMenu::aboutToShow, this, &RecordingPanelView::rebuildMoreMenu);
    rebuildMoreMenu();
    header->addWidget(m_more);
    m_stop = new QToolButton;
    m_stop->setObjectName(u"panelStop"_s);
    m_stop->setToolTip(u"Остановить запись"_s);
    m_stop->setAccessibleName(u"Остановить запись"_s);
    m_stop->setIcon(ShellSymbols::icon(u"stop.fill"_s));
    m_stop->setText(u"■"_s);
    m_stop->setFixedSize(26, 26);
    m_stop->setStyleSheet(u"QToolButton { color: rgb(255,59,48); background: rgba(255,59,48,31); border-radius: 8px; border: none; }"_s);
    connect(m_stop, &QToolButton::clicked, this, &RecordingPanelView::stopPressed);
    header->addWidget(m_stop);
    column->addLayout(header);

    // 2. Title.
    auto *titleRow = new QWidget;
    titleRow->setObjectName(u"panelTitleRow"_s);
    titleRow->setStyleSheet(u"#panelTitleRow {"_s + fieldStyle() + u'}');
    titleRow->setMinimumHeight(28);
    auto *titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(10, 6, 10, 6);
    titleLayout->setSpacing(7);
    auto *titleSymbol = new QLabel;
    titleSymbol->setPixmap(ShellSymbols::icon(u"textformat"_s).pixmap(11, 11));
    titleLayout->addWidget(titleSymbol);
    m_title = new QLineEdit;
    m_title->setObjectName(u"panelTitle"_s);
    m_title->setPlaceholderText(u"название встречи…"_s);
    m_title->setFrame(false);
    m_title->setStyleSheet(u"background: transparent;"_s);
    connect(m_title, &QLineEdit::returnPressed, this, &RecordingPanelView::commitTitle);
    m_title->installEventFilter(this);
    titleLayout->addWidget(m_title, 1);
    column->addWidget(titleRow);

    // 3. Mark keys.
    auto *marks = new QHBoxLayout;
    marks->setSpacing(6);
    for (const BookmarkKind kind : BookmarkKinds::allCases()) {
        auto *key = new QToolButton;
        const QString title = BookmarkKinds::label(kind);
        key->setText(title);
        key->setIcon(ShellSymbols::icon(BookmarkKinds::symbolName(kind)));
        key->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        key->setToolTip(u"Отметить момент: "_s + title.toLower());
        key->setAccessibleName(u"Отметить: "_s + title);
        key->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        key->setStyleSheet(keyStyle(38) + u" QToolButton { color: palette(text); font-size: 9px; border-top: 3px solid "_s
                           + kindColor(kind).name() + u"; }"_s);
        connect(key, &QToolButton::clicked, this, [this, kind] { markMoment(kind); });
        marks->addWidget(key);
        m_markKeys.append(key);
    }
    column->addLayout(marks);

    // 4. Screenshot keys.
    m_screenRow = new QWidget;
    auto *screenLayout = new QHBoxLayout(m_screenRow);
    screenLayout->setContentsMargins(0, 0, 0, 0);
    screenLayout->setSpacing(6);
    column->addWidget(m_screenRow);
    rebuildScreenshotKeys();
    connect(qApp, &QGuiApplication::screenAdded, this, &RecordingPanelView::rebuildScreenshotKeys);
    connect(qApp, &QGuiApplication::screenRemoved, this, &RecordingPanelView::rebuildScreenshotKeys);

    // 5. Note.
    auto *noteRow = new QWidget;
    noteRow->setObjectName(u"panelNoteRow"_s);
    noteRow->setStyleSheet(u"#panelNoteRow {"_s + fieldStyle() + u'}');
    noteRow->setMinimumHeight(30);
    auto *noteLayout = new QHBoxLayout(noteRow);
    noteLayout->setContentsMargins(10, 7, 10, 7);
    noteLayout->setSpacing(7);
    noteLayout->setAlignment(Qt::AlignTop);
    auto *pencil = new QLabel;
    pencil->setPixmap(ShellSymbols::icon(u"pencil"_s).pixmap(12, 12));
    noteLayout->addWidget(pencil, 0, Qt::AlignTop);
    m_note = new QPlainTextEdit;
    m_note->setObjectName(u"panelNote"_s);
    m_note->setPlaceholderText(u"заметка к моменту…"_s);
    m_note->setFrameShape(QFrame::NoFrame);
    m_note->setStyleSheet(u"background: transparent;"_s);
    m_note->setTabChangesFocus(true);
    m_note->installEventFilter(this);
    connect(m_note, &QPlainTextEdit::textChanged, this, &RecordingPanelView::noteChanged);
    noteLayout->addWidget(m_note, 1);
    m_saveNote = new QToolButton;
    m_saveNote->setObjectName(u"panelSaveNote"_s);
    m_saveNote->setToolTip(u"Сохранить заметку"_s);
    m_saveNote->setIcon(ShellSymbols::icon(u"arrow.up.circle.fill"_s));
    m_saveNote->setText(u"↑"_s);
    m_saveNote->setAutoRaise(true);
    m_saveNote->setVisible(false);
    connect(m_saveNote, &QToolButton::clicked, this, &RecordingPanelView::saveNote);
    noteLayout->addWidget(m_saveNote, 0, Qt::AlignTop);
    column->addWidget(noteRow, 1);

    // Events.
    m_ticker.setInterval(1000);
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &RecordingPanelView::updateElapsed);
    m_ticker.start();
    connect(&m_appState, &AppState::recordingStartedAtChanged, this, &RecordingPanelView::updateElapsed);
    connect(&m_appState, &AppState::recordingMeetingIDChanged, this, &RecordingPanelView::meetingChanged);
    connect(&m_panelState, &PanelState::changed, this, &RecordingPanelView::rebuildMoreMenu);
    updateElapsed();
}

QList<ScreenGrab::DisplayInfo> RecordingPanelView::screens() const
{
    return m_actions.screens ? m_actions.screens() : ScreenGrab::availableScreens();
}

void RecordingPanelView::rebuildMoreMenu()
{
    m_moreMenu->clear();
    const auto add = [this](const QString &title, const QString &symbol, const std::function<void()> &action) {
        QAction *entry = m_moreMenu->addAction(ShellSymbols::icon(symbol), title);
        connect(entry, &QAction::triggered, this, [action] {
            if (action)
                action();
        });
    };
    add(u"Открыть приложение"_s, u"macwindow"_s, m_actions.onOpenApp);
    if (m_panelState.pinned())
        add(u"Убрать с переднего плана"_s, u"pin.slash"_s, m_actions.onToggleForeground);
    else
        add(u"Закрепить поверх окон"_s, u"pin"_s, m_actions.onToggleForeground);
    if (m_panelState.shareable())
        add(u"Скрыть из скриншотов"_s, u"eye.slash"_s, m_actions.onToggleShareable);
    else
        add(u"Показывать на скриншотах"_s, u"eye"_s, m_actions.onToggleShareable);
    m_moreMenu->addSeparator();
    add(u"Выключить панель"_s, u"xmark.circle"_s, m_actions.onDisable);
}

void RecordingPanelView::rebuildScreenshotKeys()
{
    qDeleteAll(m_screenKeys);
    m_screenKeys.clear();
    const QList<ScreenGrab::DisplayInfo> connected = screens();
    for (qsizetype index = 0; index < connected.size(); ++index) {
        const ScreenGrab::DisplayInfo screen = connected.at(index);
        auto *key = new QToolButton;
        key->setProperty("displayID", QVariant::fromValue(screen.displayID));
        if (connected.size() >= 2)
            key->setText(QString::number(index + 1));
        key->setToolButtonStyle(connected.size() >= 2 ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
        key->setToolTip(connected.size() < 2 ? u"Снимок экрана → к встрече"_s : u"Снимок экрана: "_s + screen.name);
        key->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        key->setStyleSheet(keyStyle(30));
        connect(key, &QToolButton::clicked, this, [this, id = screen.displayID] { takeScreenshot(id); });
        m_screenRow->layout()->addWidget(key);
        m_screenKeys.append(key);
    }
    applyFlash();
}

void RecordingPanelView::applyFlash()
{
    // The keys show the camera, or the check mark on the key just pressed.
    for (QToolButton *key : std::as_const(m_screenKeys)) {
        const bool flashed = m_flashedDisplay && key->property("displayID").toUInt() == *m_flashedDisplay;
        key->setIcon(ShellSymbols::icon(flashed ? u"checkmark"_s : u"camera"_s));
        key->setProperty("flashed", flashed);
        key->setStyleSheet(keyStyle(30) + (flashed ? u" QToolButton { color: rgb(52,199,89); }"_s : QString()));
    }
    Q_EMIT flashedDisplayChanged();
}

Date RecordingPanelView::now() const
{
    return m_actions.now ? m_actions.now() : Date::now();
}

void RecordingPanelView::updateElapsed()
{
    const auto startedAt = m_appState.recordingStartedAt();
    m_elapsed->setVisible(startedAt.has_value());
    if (!startedAt)
        return;
    m_elapsedText = formatMinutesSeconds(now().secondsSince1970() - startedAt->secondsSince1970());
    m_elapsed->setText(m_elapsedText);
}

void RecordingPanelView::meetingChanged()
{
    m_note->clear();
    m_title->clear();
    updateElapsed();
}

void RecordingPanelView::noteChanged()
{
    m_saveNote->setVisible(!m_note->toPlainText().trimmed().isEmpty());
}

void RecordingPanelView::commitTitle()
{
    std::optional<Meeting> meeting = m_appState.recordingMeeting();
    if (!meeting)
        return;
    if (commitMeetingTitle(*meeting, m_title->text(), m_appState.mainContext()) == TitleCommit::notInStore)
        return;
    const QString trimmed = m_title->text().trimmed();
    if (m_title->text() != trimmed)
        m_title->setText(trimmed);
}

void RecordingPanelView::stopPressed()
{
    commitTitle();
    m_appState.toggleRecording();
}

void RecordingPanelView::markMoment(BookmarkKind kind)
{
    const QString note = m_note->toPlainText().trimmed();
    m_appState.addBookmark(kind, note);
    m_note->clear();
}

void RecordingPanelView::saveNote()
{
    const QString note = m_note->toPlainText().trimmed();
    if (note.isEmpty())
        return;
    m_appState.addBookmark(BookmarkKind::note, note);
    m_note->clear();
}

void RecordingPanelView::takeScreenshot(quint32 displayID)
{
    if (m_actions.onCapture)
        m_actions.onCapture(displayID);
    ShellSounds::playShutter();
    m_flashedDisplay = displayID;
    applyFlash();
    clearFlashLater(displayID);
}

QCoro::Task<> RecordingPanelView::clearFlashLater(quint32 displayID)
{
    QPointer<RecordingPanelView> self(this);
    if (m_actions.flashDelay) {
        std::function<QCoro::Task<>()> delay = m_actions.flashDelay;
        co_await delay();
    } else {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(700);
        co_await timer;
    }
    // A newer press on another key keeps its mark.
    if (!self || self->m_flashedDisplay != displayID)
        co_return;
    self->m_flashedDisplay.reset();
    self->applyFlash();
}

bool RecordingPanelView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_title && event->type() == QEvent::FocusOut)
        commitTitle();
    if (watched == m_note && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            saveNote();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RecordingPanelView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_actions.onOpenApp)
        m_actions.onOpenApp();
    event->accept();
}

void RecordingPanelView::mousePressEvent(QMouseEvent *event)
{
    // The panel moves when its background is dragged.
    if (event->button() == Qt::LeftButton && window()->windowHandle())
        window()->windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

void RecordingPanelView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace sayloom
