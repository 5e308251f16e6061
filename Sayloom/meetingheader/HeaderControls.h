#pragma once

#include "interfacekit/MeetingSpeakerColors.h"
#include "records/Meeting.h"
#include "records/Speaker.h"

#include <QDialog>
#include <QList>
#include <QSet>
#include <QToolButton>
#include <QUuid>
#include <QWidget>

#include <functional>

class QCheckBox;
class QPlainTextEdit;
class QVBoxLayout;

namespace sayloom {

class ModelContext;

// The star of the meeting page: adds the meeting to the favourites or takes it out, and saves.
// A meeting no longer in the store ignores the click.
class FavoriteToggle : public QToolButton {
    Q_OBJECT
public:
    FavoriteToggle(const Meeting &meeting, ModelContext &context, QWidget *parent = nullptr);
    void setMeeting(const Meeting &meeting);
    // Reads the flag again (the page calls it after saves).
    void refresh();

private:
    void toggle();

    Meeting m_meeting;
    ModelContext &m_context;
};

// The transcript's speaker filter: a button naming the choice ("Все", a name, "Выбрано: N") and a
// popup panel with "Все участники", "Только безымянные" and one row per participant. It edits the
// page's set of participant ids; the page filters. Choosing a row keeps the panel open.
class SpeakerFilterMenu : public QToolButton {
    Q_OBJECT
public:
    explicit SpeakerFilterMenu(QWidget *parent = nullptr);

    void setParticipants(const QList<Speaker> &participants, const MeetingSpeakerColors &colors);
    void setSelection(const QSet<QUuid> &selection);
    const QSet<QUuid> &selection() const { return m_selection; }

    // The panel, built afresh when shown; its rows are checkable buttons in display order.
    QWidget *showPanel();
    QWidget *panel() const { return m_panel; }
    // The texts of the panel's rows, in order, each with "✓ " in front while checked.
    QStringList rowTexts() const;
    void chooseAll();
    void chooseUnnamed();
    void toggleParticipant(const QUuid &id);

Q_SIGNALS:
    void selectionChanged(const QSet<QUuid> &selection);

private:
    void writeSelection(const QSet<QUuid> &selection);
    void refresh();
    void fillPanel();

    QList<Speaker> m_participants;
    MeetingSpeakerColors m_colors;
    QSet<QUuid> m_selection;
    QWidget *m_panel = nullptr;
};

// The processing log of a meeting: scrolling, selectable monospaced text, "Готово" (Return) and
// "Скопировать лог", which copies the whole log.
class DiagnosticsSheet : public QDialog {
    Q_OBJECT
public:
    explicit DiagnosticsSheet(const QString &log, QWidget *parent = nullptr);
    QPlainTextEdit *logView() const { return m_log; }
    void copyLog();

private:
    QString m_text;
    QPlainTextEdit *m_log;
};

} // namespace sayloom
