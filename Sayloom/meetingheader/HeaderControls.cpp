#include "meetingheader/HeaderControls.h"

#include "interfacekit/KitStyle.h"
#include "meetingheader/HeaderEdits.h"
#include "meetingheader/HeaderTexts.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sayloom {

FavoriteToggle::FavoriteToggle(const Meeting &meeting, ModelContext &context, QWidget *parent)
    : QToolButton(parent), m_meeting(meeting), m_context(context)
{
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(this, &QToolButton::clicked, this, &FavoriteToggle::toggle);
    refresh();
}

void FavoriteToggle::setMeeting(const Meeting &meeting)
{
    m_meeting = meeting;
    refresh();
}

void FavoriteToggle::refresh()
{
    const FavoriteLook look = favoriteLook(m_meeting.isLive() && m_meeting.isFavorite());
    setText(look.text);
    setToolTip(look.tooltip);
    setIcon(QIcon(Symbols::pixmap(look.symbol, KitColors::secondary(palette()), 14)));
}

void FavoriteToggle::toggle()
{
    if (!m_meeting.isLive() || m_meeting.isDeleted())
        return;
    HeaderEdits::setFavorite({m_meeting}, !m_meeting.isFavorite(), m_context);
    refresh();
}

// ---- Speaker filter ---------------------------------------------------------------------------

namespace {

// A small filled circle in a voice's colour.
class ColorDot : public QWidget {
public:
    ColorDot(const QColor &color, QWidget *parent) : QWidget(parent), m_color(color) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(rect());
    }

private:
    QColor m_color;
};

} // namespace

SpeakerFilterMenu::SpeakerFilterMenu(QWidget *parent)
    : QToolButton(parent)
{
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setToolTip(u"Показать реплики только выбранных участников"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_panel && m_panel->isVisible())
            m_panel->close();
        else
            showPanel();
    });
    refresh();
}

void SpeakerFilterMenu::setParticipants(const QList<Speaker> &participants, const MeetingSpeakerColors &colors)
{
    m_participants = participants;
    m_colors = colors;
    refresh();
}

void SpeakerFilterMenu::setSelection(const QSet<QUuid> &selection)
{
    m_selection = selection;
    refresh();
}

void SpeakerFilterMenu::writeSelection(const QSet<QUuid> &selection)
{
    m_selection = selection;
    refresh();
    Q_EMIT selectionChanged(m_selection);
}

void SpeakerFilterMenu::chooseAll()
{
    writeSelection({});
}

void SpeakerFilterMenu::chooseUnnamed()
{
    writeSelection(SpeakerFilter::unnamedIDs(m_participants));
}

void SpeakerFilterMenu::toggleParticipant(const QUuid &id)
{
    writeSelection(SpeakerFilter::toggled(m_selection, id));
}

void SpeakerFilterMenu::refresh()
{
    setText(SpeakerFilter::buttonTitle(m_selection, m_participants));
    const bool filtered = !SpeakerFilter::effectiveSelection(m_selection, m_participants).isEmpty();
    setIcon(QIcon(Symbols::pixmap(filtered ? u"line.3.horizontal.decrease.circle.fill"_s : u"line.3.horizontal.decrease.circle"_s,
                                  KitColors::secondary(palette()), 14)));
    if (m_panel && m_panel->isVisible())
        fillPanel();
}

QWidget *SpeakerFilterMenu::showPanel()
{
    if (!m_panel) {
        m_panel = new QFrame(this, Qt::Popup);
        m_panel->setFixedWidth(250);
        auto *layout = new QVBoxLayout(m_panel);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(2);
    }
    fillPanel();
    m_panel->move(mapToGlobal(QPoint(0, height())));
    m_panel->show();
    return m_panel;
}

void SpeakerFilterMenu::fillPanel()
{
    auto *layout = static_cast<QVBoxLayout *>(m_panel->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        // Rows go later (a row may be the one whose click is being handled), but leave the panel now.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    auto *heading = new QLabel(u"Показать реплики"_s, m_panel);
    heading->setFont(TextStyles::font(TextStyle::caption, QFont::DemiBold));
    KitColors::setTextColor(heading, KitColors::secondary(palette()));
    layout->addWidget(heading);

    const auto addRow = [&](const QString &text, bool checked, std::function<void()> choose, const std::optional<QColor> &dot) {
        auto *row = new QPushButton(m_panel);
        row->setFlat(true);
        row->setCheckable(true);
        row->setChecked(checked);
        row->setProperty("rowText", text);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(6, 3, 6, 3);
        rowLayout->setSpacing(8);
        if (dot) {
            auto *mark = new QLabel(checked ? u"●"_s : u"○"_s, row);
            KitColors::setTextColor(mark, checked ? KitColors::brandTeal(palette()) : KitColors::secondary(palette()));
            rowLayout->addWidget(mark);
            rowLayout->addWidget(new ColorDot(*dot, row));
        }
        rowLayout->addWidget(new QLabel(text, row));
        rowLayout->addStretch(1);
        if (!dot && checked) {
            auto *check = new QLabel(u"✓"_s, row);
            KitColors::setTextColor(check, KitColors::brandTeal(palette()));
            rowLayout->addWidget(check);
        }
        row->setMinimumHeight(rowLayout->sizeHint().height());
        connect(row, &QPushButton::clicked, this, [choose = std::move(choose)] { choose(); });
        layout->addWidget(row);
    };
    addRow(u"Все участники"_s, SpeakerFilter::allChecked(m_selection, m_participants), [this] { chooseAll(); }, std::nullopt);
    if (!SpeakerFilter::unnamedIDs(m_participants).isEmpty())
        addRow(u"Только безымянные"_s, SpeakerFilter::unnamedChecked(m_selection, m_participants), [this] { chooseUnnamed(); },
               std::nullopt);
    auto *divider = new QFrame(m_panel);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    for (const Speaker &participant : m_participants) {
        const QUuid id = participant.id();
        const QColor color = KitColors::speakerColor(m_colors.resolvedColor(participant), palette());
        addRow(participant.displayName(), m_selection.contains(id), [this, id] { toggleParticipant(id); }, color);
    }
}

QStringList SpeakerFilterMenu::rowTexts() const
{
    QStringList texts;
    if (!m_panel)
        return texts;
    for (QPushButton *row : m_panel->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly)) {
        if (row->property("rowText").isValid())
            texts.append((row->isChecked() ? u"✓ "_s : QString()) + row->property("rowText").toString());
    }
    return texts;
}

// ---- Diagnostics ------------------------------------------------------------------------------

DiagnosticsSheet::DiagnosticsSheet(const QString &log, QWidget *parent)
    : QDialog(parent), m_text(log)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(u"Диагностика обработки"_s);
    setMinimumSize(560, 420);
    resize(620, 520);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(9);
    auto *title = new QLabel(u"Диагностика обработки"_s, this);
    title->setFont(TextStyles::font(TextStyle::title3, QFont::DemiBold));
    auto *done = new QPushButton(u"Готово"_s, this);
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(done);
    layout->addLayout(header);

    m_log = new QPlainTextEdit(this);
    m_log->setReadOnly(true);
    m_log->setPlainText(log);
    m_log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(TextStyles::font(TextStyle::caption).pointSizeF());
    m_log->setFont(mono);
    m_log->setFocusPolicy(Qt::ClickFocus);
    layout->addWidget(m_log, 1);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    auto *copy = new QPushButton(u"Скопировать лог"_s, this);
    copy->setFlat(true);
    copy->setAutoDefault(false);
    connect(copy, &QPushButton::clicked, this, &DiagnosticsSheet::copyLog);
    footer->addWidget(copy);
    footer->addStretch(1);
    layout->addLayout(footer);
}

void DiagnosticsSheet::copyLog()
{
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(m_text);
}

} // namespace sayloom
