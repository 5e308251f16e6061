#pragma once

#include <QToolButton>

namespace sayloom {

// The capsule in the meeting header: with materials, their number, and a click asks the host to
// show them; without, a menu to write a note or choose a file.
class MaterialsPill : public QToolButton {
    Q_OBJECT
public:
    explicit MaterialsPill(QWidget *parent = nullptr);
    void setCount(qint64 count);
    qint64 count() const { return m_count; }
    QStringList menuTexts() const;

Q_SIGNALS:
    void showRequested();
    void newNoteRequested();
    void addFileRequested();

private:
    qint64 m_count = -1;
};

} // namespace sayloom
