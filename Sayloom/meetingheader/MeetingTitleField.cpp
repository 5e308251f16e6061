#include "meetingheader/MeetingTitleField.h"

#include "interfacekit/KitStyle.h"
#include "meetingheader/HeaderEdits.h"
#include "shell/MeetingTitleCommit.h"
#include "store/ModelContext.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

QFont titleFont(MeetingTitleField::Style style)
{
    static const QFont heading = TextStyles::font(TextStyle::title, QFont::Bold);
    static const QFont compact = TextStyles::font(TextStyle::title3, QFont::DemiBold);
    return style == MeetingTitleField::Style::heading ? heading : compact;
}

} // namespace

MeetingTitleField::MeetingTitleField(const Meeting &meeting, ModelContext &context, Style style, QWidget *parent)
    : QWidget(parent), m_meeting(meeting), m_context(context)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_field = new QLineEdit(this);
    m_field->setFrame(false);
    m_field->setPlaceholderText(u"Название встречи"_s);
    m_field->setToolTip(u"Нажмите, чтобы переименовать встречу"_s);
    m_field->setFont(titleFont(style));
    m_field->setStyleSheet(u"QLineEdit { background: transparent; }"_s);
    if (style == Style::heading)
        m_field->setMinimumHeight(QFontMetrics(titleFont(style)).lineSpacing());
    m_field->installEventFilter(this);
    m_savedMark = new QLabel(u"✓ Сохранено"_s, this);
    m_savedMark->setFont(TextStyles::font(TextStyle::caption));
    KitColors::setTextColor(m_savedMark, QColor(0x28, 0xa7, 0x45));
    m_savedMark->hide();
    layout->addWidget(m_field, 1);
    layout->addWidget(m_savedMark);

    m_savedReset.setSingleShot(true);
    m_savedReset.setInterval(savedMarkMs);
    connect(&m_savedReset, &QTimer::timeout, this, [this] { setJustSaved(false); });
    connect(m_field, &QLineEdit::returnPressed, this, &MeetingTitleField::commit);
    setMeeting(meeting);
}

MeetingTitleField::~MeetingTitleField() = default;

void MeetingTitleField::setMeeting(const Meeting &meeting)
{
    m_meeting = meeting;
    m_field->setText(m_meeting.title());
    observeTitle();
}

QString MeetingTitleField::draft() const
{
    return m_field->text();
}

void MeetingTitleField::observeTitle()
{
    // Titles written elsewhere reach the field while the user is not typing in it.
    m_observer = std::make_unique<Observer>(
        [](const Record &, int) {},
        [this](const Record &, int property) {
            if (property != Meeting::Title)
                return;
            QMetaObject::invokeMethod(this, [this] {
                if (!m_field->hasFocus())
                    m_field->setText(m_meeting.title());
                observeTitle();
            }, Qt::QueuedConnection);
        });
    m_observer->track([this] { return m_meeting.title(); });
}

void MeetingTitleField::commit()
{
    if (!m_meeting.isLive() || m_meeting.isDeleted())
        return;
    m_field->setText(normalizedMeetingTitle(m_field->text(), m_meeting.startedAt()));
    if (commitMeetingTitle(m_meeting, m_field->text(), m_context) == TitleCommit::changed) {
        setJustSaved(true);
        Q_EMIT saved();
    }
}

void MeetingTitleField::setJustSaved(bool shown)
{
    if (shown == m_justSaved)
        return;
    m_justSaved = shown;
    m_savedMark->setVisible(shown);
    if (shown)
        m_savedReset.start();
    else
        m_savedReset.stop();
}

bool MeetingTitleField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::FocusIn) {
            setJustSaved(false);
            m_didEdit = true;
        } else if (event->type() == QEvent::FocusOut) {
            commit();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MeetingTitleField::hideEvent(QHideEvent *event)
{
    if (m_didEdit)
        commit();
    QWidget::hideEvent(event);
}

} // namespace sayloom
