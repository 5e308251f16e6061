#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace sayloom {

// The in-place Markdown editor of a derived text: the text area (its height grows with the draft,
// 160 to 420 pixels), the hint, "Отмена" and "Сохранить". Save is offered only while the draft may
// be saved; Ctrl+Return saves and Escape cancels while the text area has focus. It changes nothing
// but the draft and never closes itself.
class DerivedTextEditor : public QWidget {
    Q_OBJECT
public:
    DerivedTextEditor(const QString &draft, bool allowsEmpty, QWidget *parent = nullptr);

    QString draft() const;
    void setDraft(const QString &draft);
    bool canSave() const;
    QPlainTextEdit *textArea() const { return m_text; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *hintLabel() const { return m_hint; }

Q_SIGNALS:
    void cancelRequested();
    void saveRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void draftChanged();

    bool m_allowsEmpty;
    QPlainTextEdit *m_text;
    QLabel *m_hint;
    QPushButton *m_cancel;
    QPushButton *m_save;
};

} // namespace sayloom
