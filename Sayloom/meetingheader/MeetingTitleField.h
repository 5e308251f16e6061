#pragma once

#include "records/Meeting.h"
#include "store/Observation.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;

namespace sayloom {

class ModelContext;

// The meeting's title edited in place: a frameless one-line field that saves on Return, when it
// loses focus, and when it is hidden after having had focus; nothing is saved per keystroke. A save
// that went through shows "Сохранено" for 1.5 s. While the field has no focus its text follows the
// stored title (automatic titling, the recording panel); while the user types, it keeps the draft.
class MeetingTitleField : public QWidget {
    Q_OBJECT
public:
    enum class Style { heading, compact };
    static constexpr int savedMarkMs = 1500;

    MeetingTitleField(const Meeting &meeting, ModelContext &context, Style style = Style::heading, QWidget *parent = nullptr);
    ~MeetingTitleField() override;

    // Shows another meeting: the draft becomes its title, focus or not.
    void setMeeting(const Meeting &meeting);
    const Meeting &meeting() const { return m_meeting; }

    QString draft() const;
    bool isSavedMarkShown() const { return m_justSaved; }
    QLineEdit *field() const { return m_field; }
    QLabel *savedMark() const { return m_savedMark; }

    // The field's own save step.
    void commit();

Q_SIGNALS:
    void saved();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void observeTitle();
    void setJustSaved(bool shown);

    Meeting m_meeting;
    ModelContext &m_context;
    QLineEdit *m_field;
    QLabel *m_savedMark;
    QTimer m_savedReset;
    bool m_justSaved = false;
    bool m_didEdit = false;
    std::unique_ptr<Observer> m_observer;
};

} // namespace sayloom
