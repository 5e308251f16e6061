#include "interfacekit/PlayerBar.h"

#include "capture/AudioPlaybackController.h"
#include "interfacekit/KitStyle.h"
#include "interfacekit/SpeakerLegendView.h"
#include "interfacekit/SpeakerTimelineView.h"
#include "interfacekit/TimeText.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sayloom {

namespace {

// A text field or editor that takes typing: the player leaves its keys alone.
bool isEditingText(const QWidget *widget)
{
    if (!widget)
        return false;
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return !line->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(widget))
        return !spin->isReadOnly();
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    return false;
}

QString durationText(double seconds)
{
    return QStringLiteral("Длительность ") + formatMinutesSeconds(seconds);
}

} // namespace

PlayheadTimecode::PlayheadTimecode(Playhead *playhead, QWidget *parent)
    : QWidget(parent)
{
    setFont(TextStyles::font(TextStyle::callout, QFont::Medium));
    setAccessibleName(QStringLiteral("Текущая позиция"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTime(playhead ? playhead->time() : 0);
    if (playhead)
        connect(playhead, &Playhead::timeChanged, this, &PlayheadTimecode::setTime);
}

void PlayheadTimecode::setTime(double seconds)
{
    const QString text = formatMinutesSeconds(seconds);
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleDescription(text);
    update();
}

QSize PlayheadTimecode::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(QStringLiteral("00:00")) + 16, metrics.height() + 6);
}

void PlayheadTimecode::paintEvent(QPaintEvent *)
{
    paintPanel(this, 6, KitColors::primary(palette(), 0.06), KitColors::primary(palette(), 0.08));
    QPainter painter(this);
    painter.setPen(KitColors::primary(palette()));
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

HoverReadout::HoverReadout(QWidget *parent)
    : QWidget(parent)
{
    setFont(TextStyles::font(TextStyle::caption, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HoverReadout::setHover(const TimelineHover &hover)
{
    if (hover == m_hover)
        return;
    const bool resized = hover.name != m_hover.name;
    m_hover = hover;
    if (resized)
        updateGeometry();
    update();
}

QSize HoverReadout::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int time = QFontMetrics(TextStyles::font(TextStyle::caption)).horizontalAdvance(QStringLiteral("· 00:00"));
    return QSize(10 + 9 + 6 + metrics.horizontalAdvance(m_hover.name) + 6 + time + 10, metrics.height() + 6);
}

void HoverReadout::paintEvent(QPaintEvent *)
{
    paintPanel(this, height() / 2.0, KitColors::secondary(palette(), 0.12), std::nullopt);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    double x = 10;
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitColors::speakerColor(m_hover.color, palette()));
    painter.drawEllipse(QRectF(x, height() / 2.0 - 4.5, 9, 9));
    x += 9 + 6;
    painter.setPen(KitColors::primary(palette()));
    const int nameWidth = fontMetrics().horizontalAdvance(m_hover.name);
    painter.drawText(QRectF(x, 0, nameWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, m_hover.name);
    x += nameWidth + 6;
    painter.setFont(TextStyles::font(TextStyle::caption));
    painter.setPen(KitColors::secondary(palette()));
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("· ") + formatMinutesSeconds(m_hover.time));
}

PlayerBar::PlayerBar(AudioPlaybackController *player, QWidget *parent)
    : QWidget(parent), m_player(player)
{
    setAccessibleName(QStringLiteral("Аудиоплеер"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 10);
    column->setSpacing(8);

    m_timeline = new SpeakerTimelineView(player->playhead(), this);
    column->addWidget(m_timeline);
    connect(m_timeline, &SpeakerTimelineView::seekRequested, this, [this](double seconds) {
        if (m_player)
            m_player->seek(seconds);
    });
    connect(m_timeline, &SpeakerTimelineView::committed, this, &PlayerBar::committed);
    connect(m_timeline, &SpeakerTimelineView::hovered, this, [this](const TimelineHover &hover) { setHover(hover); });
    connect(m_timeline, &SpeakerTimelineView::hoverEnded, this, [this] { setHover(std::nullopt); });

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_playButton = new QToolButton(this);
    m_playButton->setAutoRaise(true);
    m_playButton->setFocusPolicy(Qt::NoFocus);
    const int symbolSide = QFontMetrics(TextStyles::font(TextStyle::title)).height();
    m_playButton->setIconSize(QSize(symbolSide, symbolSide));
    connect(m_playButton, &QToolButton::clicked, this, &PlayerBar::togglePlayback);
    row->addWidget(m_playButton, 0, Qt::AlignVCenter);
    m_timecode = new PlayheadTimecode(player->playhead(), this);
    row->addWidget(m_timecode, 0, Qt::AlignVCenter);
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    m_legend = new SpeakerLegendView(this);
    m_readout = new HoverReadout(this);
    m_readout->hide();
    m_legend->hide();
    row->addWidget(m_legend, 1, Qt::AlignVCenter);
    row->addWidget(m_readout, 0, Qt::AlignVCenter);
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    m_duration = new QLabel(this);
    m_duration->setFont(TextStyles::font(TextStyle::callout));
    KitColors::setTextColor(m_duration, KitColors::secondary(palette()));
    row->addWidget(m_duration, 0, Qt::AlignVCenter);
    column->addLayout(row);

    connect(player, &AudioPlaybackController::isPlayingChanged, this, &PlayerBar::refreshPlayState);
    connect(player, &AudioPlaybackController::durationChanged, this, &PlayerBar::refreshDuration);
    refreshPlayState();
    refreshDuration();
}

PlayerBar::~PlayerBar()
{
    removeSeekKeyMonitor();
}

void PlayerBar::setTranscript(const QList<Utterance> &utterances, qint64 signature, const QList<Speaker> &participants,
                              const MeetingSpeakerColors &colors)
{
    m_timeline->setLines(utterances, signature);
    m_timeline->setParticipants(participants, colors);
    m_legend->setParticipants(participants, colors);
    m_hasParticipants = !participants.isEmpty();
    setHover(m_hover);
}

void PlayerBar::setHover(const std::optional<TimelineHover> &hover)
{
    const bool swapped = hover.has_value() != m_hover.has_value();
    m_hover = hover;
    if (hover)
        m_readout->setHover(*hover);
    m_readout->setVisible(hover.has_value());
    m_legend->setVisible(!hover && m_hasParticipants);
    if (swapped)
        fadeIn(hover ? static_cast<QWidget *>(m_readout) : m_legend);
}

void PlayerBar::fadeIn(QWidget *widget)
{
    if (!widget->isVisible())
        return;
    auto *effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
    auto *animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(swapMilliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // Once faded in, the widget draws directly again.
    connect(animation, &QPropertyAnimation::finished, widget, [widget] { widget->setGraphicsEffect(nullptr); });
    animation->start();
}

void PlayerBar::refreshPlayState()
{
    const bool playing = m_player && m_player->isPlaying();
    m_playButton->setIcon(QIcon(Symbols::pixmap(playing ? QStringLiteral("pause.circle.fill") : QStringLiteral("play.circle.fill"),
                                                KitColors::brandTeal(palette()), m_playButton->iconSize().width())));
    m_playButton->setToolTip(playing ? QStringLiteral("Пауза · Пробел")
                                     : QStringLiteral("Прослушать беседу · Пробел — пауза, ←/→ — перемотка на 10 с"));
    m_playButton->setAccessibleName(playing ? QStringLiteral("Пауза") : QStringLiteral("Воспроизвести"));
}

void PlayerBar::refreshDuration()
{
    const double duration = m_player ? m_player->duration() : 0;
    m_duration->setText(formatMinutesSeconds(duration));
    m_timeline->setDuration(duration);
    m_timeline->setAccessibleDescription(durationText(duration));
    setAccessibleDescription(durationText(duration));
}

void PlayerBar::togglePlayback()
{
    if (!m_player)
        return;
    if (m_player->isPlaying())
        m_player->pause();
    else
        m_player->play(true);
}

void PlayerBar::seek(double delta)
{
    if (!m_player)
        return;
    double target = m_player->playhead()->time() + delta;
    target = std::max(target, 0.0);
    target = std::min(target, m_player->duration());
    m_player->seek(target);
}

void PlayerBar::installSeekKeyMonitor()
{
    if (m_seekKeyMonitor)
        return;
    qApp->installEventFilter(this);
    m_seekKeyMonitor = true;
}

void PlayerBar::removeSeekKeyMonitor()
{
    if (!m_seekKeyMonitor)
        return;
    qApp->removeEventFilter(this);
    m_seekKeyMonitor = false;
}

void PlayerBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    installSeekKeyMonitor();
}

void PlayerBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    removeSeekKeyMonitor();
}

bool PlayerBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && m_seekKeyMonitor)
        return !handleKey(watched, static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}

bool PlayerBar::handleKey(QObject *receiver, QKeyEvent *event)
{
    // Only key presses delivered to a widget of the bar's own window; the chat and settings
    // windows keep their keys.
    if (!receiver->isWidgetType() || static_cast<QWidget *>(receiver)->window() != window())
        return true;
    if (isEditingText(window()->focusWidget()))
        return true;
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return true;
    switch (event->key()) {
    case Qt::Key_Right:
        seek(10);
        return false;
    case Qt::Key_Left:
        seek(-10);
        return false;
    case Qt::Key_Space:
        togglePlayback();
        return false;
    default:
        return true;
    }
}

void PlayerBar::paintEvent(QPaintEvent *)
{
    paintPanel(this, 14, KitColors::controlBackground(palette()), KitColors::primary(palette(), 0.08));
}

} // namespace sayloom
