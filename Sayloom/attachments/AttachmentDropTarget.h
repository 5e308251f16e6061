#pragma once

#include "attachments/AttachmentStore.h"

#include <QString>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

namespace sayloom {

class ModelContext;

// Turns a whole page into a drop zone for files of one owner: while files hover over the page a
// tinted panel with the prompt lies over it (it takes no clicks), and a drop imports the files.
// The target is a child of the page it serves and follows its size.
class AttachmentDropTarget : public QWidget {
    Q_OBJECT
public:
    AttachmentDropTarget(QWidget *page, AttachmentStore::Owner owner, ModelContext *context, const QString &prompt);

    bool isTargeted() const { return m_targeted; }
    QString prompt() const;
    QString hint() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setTargeted(bool targeted);
    void followPage();

    QWidget *m_page;
    AttachmentStore::Owner m_owner;
    ModelContext *m_context;
    QLabel *m_prompt;
    QLabel *m_hint;
    QGraphicsOpacityEffect *m_fade;
    QPropertyAnimation *m_fading;
    bool m_targeted = false;
};

} // namespace sayloom
