#pragma once

#include "attachments/AttachmentStore.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace sayloom {

class ModelContext;

// Opening and revealing a material's file. Opening never runs a program: launchers (.desktop)
// and executables are revealed in the file manager instead.
namespace MaterialFiles {
bool opensAsDocument(const QString &path);
void open(QWidget *parent, const Attachment &attachment);
// The file manager's ShowItems call over D-Bus, else the folder opened.
void reveal(const QString &path);
} // namespace MaterialFiles

// One material: kind symbol, name, summary and badges, the open button and the actions menu.
class MaterialRow : public QWidget {
    Q_OBJECT
public:
    MaterialRow(const Attachment &attachment, bool isInherited, QWidget *parent = nullptr);
    const Attachment &attachment() const { return m_attachment; }
    QString summaryText() const;
    QStringList badgeTexts() const;
    QStringList menuTitles() const;

Q_SIGNALS:
    void openRequested();
    void revealRequested();
    void editRequested();
    void renameRequested();
    void removeRequested();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void runMenu(const QPoint &globalPosition);
    Attachment m_attachment;
    bool m_isInherited;
    QLabel *m_summary;
    QList<QLabel *> m_badges;
};

// The "Материалы" block of a meeting page or project card: own materials newest first, the
// add buttons, the empty zone (project card), the materials inherited from projects, drops of
// files. Actions go to `AttachmentStore`; failures show as window-modal alerts.
class MaterialsSection : public QWidget {
    Q_OBJECT
public:
    MaterialsSection(AttachmentStore::Owner owner, ModelContext *context, bool collapsesWhenEmpty,
                     QWidget *parent = nullptr);
    void setInherited(const QList<std::pair<Project, QList<Attachment>>> &groups);
    void reload();

    QList<MaterialRow *> ownRows() const { return m_ownRows; }
    QList<MaterialRow *> inheritedRows() const { return m_inheritedRows; }
    QString countText() const;
    bool showsEmptyZone() const;
    QStringList inheritedCaptions() const;
    void renameMaterial(const Attachment &attachment, const QString &name);

Q_SIGNALS:
    void newNoteRequested();
    void editNoteRequested(const Attachment &attachment);

protected:
    // The text of the own materials is taken again, one after another, whenever the section shows.
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void showAlert(const QString &title, const QString &text);
    MaterialRow *addRow(QVBoxLayout *layout, const Attachment &attachment, bool isInherited);

    AttachmentStore::Owner m_owner;
    QPointer<QObject> m_contextGuard;
    ModelContext *m_context;
    bool m_collapsesWhenEmpty;
    QList<std::pair<Project, QList<Attachment>>> m_inherited;
    QLabel *m_count = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_emptyZone = nullptr;
    QList<MaterialRow *> m_ownRows;
    QList<MaterialRow *> m_inheritedRows;
    QStringList m_inheritedCaptions;
    int m_refreshGeneration = 0;
};

} // namespace sayloom
