#include "shell/OperationProgressSheet.h"

#include "editing/RussianTexts.h"
#include "shell/ShellSymbols.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {
QString symbolOf(OperationProgressSheet::Kind kind)
{
    switch (kind) {
    case OperationProgressSheet::Kind::merge:
        return u"arrow.triangle.merge"_s;
    case OperationProgressSheet::Kind::split:
        return u"scissors"_s;
    case OperationProgressSheet::Kind::audioExport:
        return u"waveform"_s;
    case OperationProgressSheet::Kind::meetingImport:
        return u"square.and.arrow.down"_s;
    }
    return {};
}
} // namespace

QString OperationProgressSheet::title(Kind kind, qsizetype mergeCount)
{
    switch (kind) {
    case Kind::merge:
        return u"Объединение "_s + meetingsCountText(mergeCount);
    case Kind::split:
        return u"Разделение встречи"_s;
    case Kind::audioExport:
        return u"Выгрузка аудиозаписи"_s;
    case Kind::meetingImport:
        return u"Импорт записи"_s;
    }
    return {};
}

ProgressChannel OperationProgressSheet::channel(Kind kind)
{
    switch (kind) {
    case Kind::merge:
        return ProgressChannel::merge;
    case Kind::split:
        return ProgressChannel::split;
    case Kind::audioExport:
        return ProgressChannel::audioExport;
    case Kind::meetingImport:
        return ProgressChannel::meetingImport;
    }
    return ProgressChannel::merge;
}

OperationProgressSheet::OperationProgressSheet(AppState &appState, Kind kind, QWidget *parent)
    : QDialog(parent, Qt::Sheet | Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_appState(appState), m_kind(kind)
{
    setObjectName(u"operationProgressSheet"_s);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(360);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);
    auto *symbol = new QLabel;
    symbol->setAlignment(Qt::AlignHCenter);
    symbol->setPixmap(ShellSymbols::icon(symbolOf(kind)).pixmap(34, 34));
    column->addWidget(symbol);
    m_title = new QLabel;
    m_title->setAlignment(Qt::AlignHCenter);
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    column->addWidget(m_title);
    m_source = new QLabel;
    m_source->setAlignment(Qt::AlignHCenter);
    m_source->setVisible(false);
    column->addWidget(m_source);
    auto *progress = new QVBoxLayout;
    progress->setSpacing(6);
    m_bar = new QProgressBar;
    m_bar->setTextVisible(false);
    progress->addWidget(m_bar);
    m_line = new QLabel;
    m_line->setAlignment(Qt::AlignHCenter);
    m_line->setWordWrap(true);
    progress->addWidget(m_line);
    column->addLayout(progress);
    if (kind == Kind::merge || kind == Kind::split) {
        m_note = new QLabel(u"Не закрывайте приложение до завершения."_s);
        m_note->setAlignment(Qt::AlignHCenter);
        QFont small = m_note->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        m_note->setFont(small);
        column->addWidget(m_note);
    } else {
        m_cancel = new QPushButton(u"Отмена"_s);
        m_cancel->setAutoDefault(false);
        connect(m_cancel, &QPushButton::clicked, this, [this] {
            if (m_kind == Kind::audioExport)
                m_appState.cancelAudioExport();
            else
                m_appState.cancelMeetingImport();
        });
        column->addWidget(m_cancel, 0, Qt::AlignHCenter);
    }
    connect(&m_appState.progress(), &ProgressCenter::lineChanged, this, [this](ProgressChannel changed) {
        if (changed == channel(m_kind))
            refresh();
    });
    connect(&m_appState, &AppState::importingSourceNameChanged, this, &OperationProgressSheet::refresh);
    connect(&m_appState, &AppState::mergingMeetingIDsChanged, this, &OperationProgressSheet::refresh);
    refresh();
}

void OperationProgressSheet::refresh()
{
    m_title->setText(title(m_kind, m_appState.mergingMeetingIDs().size()));
    const auto source = m_appState.importingSourceName();
    m_source->setVisible(m_kind == Kind::meetingImport && source.has_value());
    if (source) {
        // One line, shortened in the middle.
        m_source->setText(QFontMetrics(m_source->font()).elidedText(*source, Qt::ElideMiddle, 360 - 2 * 28));
        m_source->setToolTip(*source);
    }
    const auto line = m_appState.progress().line(channel(m_kind));
    if (line && line->fraction) {
        m_bar->setRange(0, 1000);
        m_bar->setValue(int(std::lround(std::clamp(*line->fraction, 0.0, 1.0) * 1000)));
        m_line->setText(line->displayText());
    } else {
        // Indeterminate.
        m_bar->setRange(0, 0);
        m_line->setText(line ? line->message : u"Подготовка…"_s);
    }
}

void OperationProgressSheet::finish()
{
    m_finishing = true;
    QDialog::done(QDialog::Accepted);
}

void OperationProgressSheet::reject()
{
    // Escape cancels the export and the import; nothing dismisses a sheet.
    if (m_cancel)
        m_cancel->click();
}

void OperationProgressSheet::closeEvent(QCloseEvent *event)
{
    if (!m_finishing)
        event->ignore();
}

void OperationProgressSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

OperationProgressSheets::OperationProgressSheets(AppState &appState, QWidget *window, std::function<void()> onSplitEnded)
    : QObject(window), m_appState(appState), m_window(window), m_onSplitEnded(std::move(onSplitEnded))
{
    using Kind = OperationProgressSheet::Kind;
    connect(&m_appState, &AppState::mergingMeetingIDsChanged, this,
            [this] { follow(Kind::merge, !m_appState.mergingMeetingIDs().isEmpty()); });
    connect(&m_appState, &AppState::splittingMeetingIDChanged, this, [this] {
        const bool running = m_appState.splittingMeetingID().has_value();
        follow(Kind::split, running);
        if (m_splitRunning && !running && m_onSplitEnded)
            m_onSplitEnded();
        m_splitRunning = running;
    });
    connect(&m_appState, &AppState::exportingAudioMeetingIDChanged, this,
            [this] { follow(Kind::audioExport, m_appState.exportingAudioMeetingID().has_value()); });
    connect(&m_appState, &AppState::importingSourceNameChanged, this,
            [this] { follow(Kind::meetingImport, m_appState.importingSourceName().has_value()); });
    m_splitRunning = m_appState.splittingMeetingID().has_value();
    follow(Kind::merge, !m_appState.mergingMeetingIDs().isEmpty());
    follow(Kind::split, m_splitRunning);
    follow(Kind::audioExport, m_appState.exportingAudioMeetingID().has_value());
    follow(Kind::meetingImport, m_appState.importingSourceName().has_value());
}

OperationProgressSheets::~OperationProgressSheets()
{
    for (auto &sheet : m_sheets)
        if (sheet)
            sheet->finish();
}

OperationProgressSheet *OperationProgressSheets::sheet(OperationProgressSheet::Kind kind) const
{
    return m_sheets[int(kind)].data();
}

void OperationProgressSheets::follow(OperationProgressSheet::Kind kind, bool active)
{
    QPointer<OperationProgressSheet> &sheet = m_sheets[int(kind)];
    if (active && !sheet && m_window) {
        sheet = new OperationProgressSheet(m_appState, kind, m_window);
        sheet->open();
    } else if (!active && sheet) {
        OperationProgressSheet *finished = sheet;
        sheet.clear();
        finished->finish();
        finished->deleteLater();
    }
}

} // namespace sayloom
