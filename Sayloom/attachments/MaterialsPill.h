#pragma once

#include <QToolButton>
#include <QUuid>

namespace sayloom {

class BusySpinner;

// The capsule in the meeting header: with materials, their number, and a click asks the host to
// show them; without, a menu to write a note or choose a file. While files are imported for its
// owner a spinner stands where the paperclip does, and the menu cannot be opened.
class MaterialsPill : public QToolButton {
    Q_OBJECT
public:
    explicit MaterialsPill(const QUuid &ownerID = {}, QWidget *parent = nullptr);
    void setCount(qint64 count);
    qint64 count() const { return m_count; }
    QStringList menuTexts() const;
    bool isBusy() const { return m_busy; }

Q_SIGNALS:
    void showRequested();
    void newNoteRequested();
    void addFileRequested();

protected:
    // The capsule: filled with materials, outlined by a dashed line without.
    void paintEvent(QPaintEvent *event) override;

private:
    void updateBusy();
    void showPaperclip();

    QUuid m_ownerID;
    BusySpinner *m_spinner;
    qint64 m_count = -1;
    bool m_busy = false;
};

} // namespace sayloom
