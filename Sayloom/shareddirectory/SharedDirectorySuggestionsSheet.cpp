#include "SharedDirectorySuggestionsSheet.h"

#include "DirectoryViewParts.h"
#include "SharedDirectoryService.h"

#include "appstate/AppState.h"
#include "foundation/Error.h"
#include "foundation/Log.h"
#include "foundation/UuidText.h"
#include "records/Speaker.h"
#include "shareddirectory/SharedDirectoryTexts.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

namespace Parts = DirectoryViewParts;

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton *plainButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setAutoDefault(false); // Return belongs to "Готово"
    return button;
}

} // namespace

SharedDirectorySuggestionsSheet::SharedDirectorySuggestionsSheet(const Meeting &meeting, QWidget *parent)
    : SharedDirectorySuggestionsSheet(meeting, SharedDirectoryService::shared(), AppState::shared().mainContext(), parent)
{
}

SharedDirectorySuggestionsSheet::SharedDirectorySuggestionsSheet(const Meeting &meeting, SharedDirectoryService &service,
                                                                 ModelContext &context, QWidget *parent)
    : QDialog(parent), m_meeting(meeting), m_service(service), m_context(context)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(u"Подсказки из каталога команды"_s);
    setFixedSize(560, 420);
    const QColor secondary = KitColors::secondary(palette());
    const QColor tertiary = KitColors::secondary(palette(), 0.6);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(16, 16, 16, 16);
    headerLayout->setSpacing(4);
    auto *title = Parts::text(windowTitle(), TextStyle::body, KitColors::primary(palette()), header);
    title->setFont(TextStyles::font(TextStyle::body, QFont::DemiBold));
    headerLayout->addWidget(title);
    headerLayout->addWidget(Parts::text(u"Коллеги уже назвали эти голоса. Ничего не применится, пока вы не подтвердите."_s,
                                        TextStyle::caption, secondary, header));
    layout->addWidget(header);
    layout->addWidget(divider(this));

    m_list = new QScrollArea(this);
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_rows = new QWidget(m_list);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(16, 8, 16, 8);
    m_rowsLayout->setSpacing(0);
    m_rowsLayout->addStretch();
    m_list->setWidget(m_rows);
    layout->addWidget(m_list, 1);

    m_empty = new QWidget(this);
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(16, 16, 16, 16);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch();
    emptyLayout->addWidget(Parts::symbol(u"person.2.slash"_s, secondary, 40, m_empty), 0, Qt::AlignHCenter);
    auto *nothing = Parts::text(u"Для безымянных голосов этой встречи совпадений в каталоге нет."_s, TextStyle::callout,
                                secondary, m_empty);
    nothing->setAlignment(Qt::AlignHCenter);
    emptyLayout->addWidget(nothing);
    auto *why = Parts::text(u"Неуверенное совпадение мы не показываем: «это Тимофей или Арсений» хуже, чем молчание."_s,
                            TextStyle::caption, tertiary, m_empty);
    why->setAlignment(Qt::AlignHCenter);
    emptyLayout->addWidget(why);
    emptyLayout->addStretch();
    layout->addWidget(m_empty, 1);
    layout->addWidget(divider(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 12, 16, 12);
    m_refresh = plainButton(QString(), this);
    auto *refreshContent = new QHBoxLayout(m_refresh);
    refreshContent->setContentsMargins(12, 0, 12, 0);
    refreshContent->setSpacing(6);
    m_refreshProgress = new QProgressBar(m_refresh);
    m_refreshProgress->setRange(0, 0);
    m_refreshProgress->setTextVisible(false);
    m_refreshProgress->setFixedSize(24, 8);
    m_refreshText = new QLabel(m_refresh);
    m_refreshText->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_refreshProgress->setAttribute(Qt::WA_TransparentForMouseEvents);
    refreshContent->addStretch();
    refreshContent->addWidget(m_refreshProgress);
    refreshContent->addWidget(m_refreshText);
    refreshContent->addStretch();
    connect(m_refresh, &QPushButton::clicked, this, &SharedDirectorySuggestionsSheet::refresh);
    footer->addWidget(m_refresh);
    footer->addStretch();
    auto *done = new QPushButton(u"Готово"_s, this);
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(done);
    layout->addLayout(footer);

    showSyncState();
    showRows();
}

SharedDirectorySuggestionsSheet *SharedDirectorySuggestionsSheet::present(QWidget *parent, const Meeting &meeting)
{
    auto *sheet = new SharedDirectorySuggestionsSheet(meeting, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

QString SharedDirectorySuggestionsSheet::refreshLabel() const
{
    return m_refreshText->text();
}

bool SharedDirectorySuggestionsSheet::isShowingEmptyState() const
{
    return !m_empty->isHidden();
}

void SharedDirectorySuggestionsSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_opened)
        return;
    m_opened = true;
    load(QPointer<SharedDirectorySuggestionsSheet>(this), &m_service, false);
}

QCoro::Task<> SharedDirectorySuggestionsSheet::load(QPointer<SharedDirectorySuggestionsSheet> sheet,
                                                    SharedDirectoryService *service, bool syncFirst)
{
    try {
        // The service reports its own failures through its status; nothing is expected here.
        QCoro::Task<> work = syncFirst ? service->sync() : service->loadFromDisk();
        co_await work;
    } catch (const std::exception &) {
        const QString message = u"suggestions: "_s + describeException(std::current_exception());
        Log::write(u"SharedDirectory", message);
    }
    if (sheet)
        sheet->takeSuggestions();
}

void SharedDirectorySuggestionsSheet::takeSuggestions()
{
    m_review.setSuggestions(m_meeting.isLive() ? m_service.suggestions(m_meeting) : QList<SharedSuggestions::Suggestion>());
    m_review.setSyncing(false);
    m_loaded = true;
    showSyncState();
    showRows();
    Q_EMIT suggestionsLoaded();
}

void SharedDirectorySuggestionsSheet::refresh()
{
    if (m_review.isSyncing())
        return;
    m_review.setSyncing(true);
    showSyncState();
    load(QPointer<SharedDirectorySuggestionsSheet>(this), &m_service, true);
}

void SharedDirectorySuggestionsSheet::confirm(const SharedSuggestions::Suggestion &suggestion, const QString &name)
{
    const std::optional<Speaker> person = m_service.accept(suggestion, name, m_context);
    if (!person)
        return; // refused: the archive is unchanged and the row stays open
    m_review.markAccepted(suggestion);
    showRows();
}

void SharedDirectorySuggestionsSheet::decline(const SharedSuggestions::Suggestion &suggestion)
{
    SharedDirectoryService::dismiss(suggestion);
    m_review.removeVoice(suggestion);
    showRows();
}

void SharedDirectorySuggestionsSheet::chooseName(const SharedSuggestions::Suggestion &suggestion, const QString &name)
{
    m_review.chooseName(suggestion, name);
    showRows();
}

void SharedDirectorySuggestionsSheet::showSyncState()
{
    const bool syncing = m_review.isSyncing();
    m_refresh->setEnabled(!syncing);
    m_refreshProgress->setVisible(syncing);
    m_refreshText->setText(syncing ? u"Обновляю…"_s : u"Обновить каталог"_s);
    m_refresh->setAccessibleName(m_refreshText->text());
    m_refresh->setMinimumSize(m_refresh->layout()->minimumSize().expandedTo(QSize(0, m_refresh->sizeHint().height())));
}

void SharedDirectorySuggestionsSheet::showRows()
{
    // Rows go away outside the layout first: a row's own button may be the one being clicked.
    while (m_rowsLayout->count() > 1) {
        QWidget *old = m_rowsLayout->takeAt(0)->widget();
        if (!old)
            continue;
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    const QList<SharedSuggestions::Suggestion> &suggestions = m_review.suggestions();
    for (qsizetype i = 0; i < suggestions.size(); ++i) {
        QWidget *row = makeRow(suggestions[i]);
        m_rowsLayout->insertWidget(int(i), row);
        row->show(); // at once, not on the layout's later turn
    }
    m_list->setVisible(!suggestions.isEmpty());
    m_empty->setVisible(suggestions.isEmpty());
}

QWidget *SharedDirectorySuggestionsSheet::makeRow(const SharedSuggestions::Suggestion &suggestion)
{
    const QColor secondary = KitColors::secondary(palette());
    auto *row = new QWidget(m_rows);
    row->setObjectName(uuidText(suggestion.speakerID));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);

    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(Parts::text(suggestion.currentName, TextStyle::body, secondary, row));
    line->addWidget(Parts::symbol(u"arrow.right"_s, KitColors::secondary(palette(), 0.6),
                                  QFontMetrics(TextStyles::font(TextStyle::caption)).height(), row));
    const QStringList names = SharedSuggestionsReview::names(suggestion);
    const QString chosen = m_review.chosenName(suggestion);
    if (names.size() < 2) {
        auto *name = new QLabel(chosen, row);
        name->setFont(TextStyles::font(TextStyle::body, QFont::Medium));
        line->addWidget(name);
    } else {
        auto *picker = new QComboBox(row);
        picker->addItems(names);
        picker->setCurrentIndex(int(std::max<qsizetype>(0, names.indexOf(chosen))));
        picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        connect(picker, &QComboBox::currentIndexChanged, this, [this, suggestion, names](int index) {
            if (index < 0 || index >= names.size())
                return;
            const QString name = names.at(index);
            // After the picker's own signal has run its course: choosing rebuilds the rows.
            QMetaObject::invokeMethod(this, [this, suggestion, name] { chooseName(suggestion, name); }, Qt::QueuedConnection);
        });
        line->addWidget(picker);
    }
    line->addStretch();
    column->addLayout(line);
    column->addWidget(Parts::text(SharedDirectoryTexts::matchDescription(suggestion), TextStyle::caption, secondary, row));
    layout->addLayout(column, 1);

    if (m_review.isAccepted(suggestion)) {
        auto *applied = Parts::labelled(u"checkmark.circle.fill"_s, u"Применено"_s, TextStyle::caption, Parts::green(), row);
        layout->addWidget(applied, 0, Qt::AlignTop);
    } else {
        auto *decline = plainButton(u"Не он"_s, row);
        decline->setFlat(true);
        KitColors::setTextColor(decline, secondary);
        decline->setAccessibleName(u"Отклонить: "_s + suggestion.name);
        connect(decline, &QPushButton::clicked, this, [this, suggestion] { this->decline(suggestion); });
        layout->addWidget(decline, 0, Qt::AlignTop);
        auto *confirm = plainButton(u"Подтвердить"_s, row);
        confirm->setAccessibleName(u"Подтвердить: "_s + chosen);
        connect(confirm, &QPushButton::clicked, this,
                [this, suggestion] { this->confirm(suggestion, m_review.chosenName(suggestion)); });
        layout->addWidget(confirm, 0, Qt::AlignTop);
    }
    return row;
}

} // namespace sayloom
