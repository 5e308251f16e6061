#pragma once

#include "attachments/AttachmentStore.h"
#include "attachments/NoteEditorRequest.h"
#include "attachments/ProjectMaterials.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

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
    // The pointer is over the row: its background shows, the open button appears and the actions
    // menu is drawn in full (a quarter otherwise).
    bool isHovering() const { return m_hovering; }
    bool showsOpenButton() const;
    double menuOpacity() const;

Q_SIGNALS:
    void openRequested();
    void revealRequested();
    void editRequested();
    void renameRequested();
    void removeRequested();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void runMenu(const QPoint &globalPosition);
    void setHovering(bool hovering);
    Attachment m_attachment;
    bool m_isInherited;
    bool m_hovering = false;
    QToolButton *m_openButton;
    QGraphicsOpacityEffect *m_menuFade;
    QLabel *m_summary;
    QList<QLabel *> m_badges;
};

class BusySpinner;

// The "Материалы" block of a meeting page or project card: own materials newest first, the
// add buttons (a spinner instead while files are copied in), the empty zone (project card), the
// materials inherited from projects, drops of files (lit while files hover). Actions go to
// `AttachmentStore`; failures show as window-modal alerts. The list follows the store's saves.
class MaterialsSection : public QWidget {
    Q_OBJECT
public:
    MaterialsSection(AttachmentStore::Owner owner, ModelContext *context, bool collapsesWhenEmpty,
                     QWidget *parent = nullptr);
    // Shown from the next turn of the event loop, like every change that may come from a save.
    void setInherited(const QList<ProjectMaterialGroup> &groups);
    void reload();

    QList<MaterialRow *> ownRows() const { return m_ownRows; }
    QList<MaterialRow *> inheritedRows() const { return m_inheritedRows; }
    QString countText() const;
    bool showsEmptyZone() const;
    QStringList inheritedCaptions() const;
    // What the header shows at its end: the add buttons, the import spinner, or neither.
    bool showsAddButtons() const { return m_addButtons; }
    BusySpinner *importSpinner() const { return m_spinner; }
    QList<QWidget *> emptyZoneButtons() const { return m_emptyZoneButtons; }
    bool isDropTargeted() const { return m_dropTargeted; }
    // How many times the text of the own materials has been taken again, to the last one.
    int textRefreshesFinished() const { return m_textRefreshesFinished; }
    void renameMaterial(const Attachment &attachment, const QString &name);

Q_SIGNALS:
    // The host presents the note editor for it.
    void noteEditorRequested(const sayloom::NoteEditorRequest &request);

protected:
    // The text of the own materials is taken again, one after another, whenever the section
    // shows and whenever the list of its materials changes.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Store changes arrive while a row may still be running its own signal: rebuild afterwards.
    void scheduleReload();
    void refreshTexts(const QList<Attachment> &own);
    void setDropTargeted(bool targeted);
    void showAlert(const QString &title, const QString &text);
    MaterialRow *addRow(QVBoxLayout *layout, const Attachment &attachment, bool isInherited);

    AttachmentStore::Owner m_owner;
    ModelContext *m_context;
    bool m_collapsesWhenEmpty;
    QList<ProjectMaterialGroup> m_inherited;
    QLabel *m_count = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_emptyZone = nullptr;
    QList<MaterialRow *> m_ownRows;
    QList<MaterialRow *> m_inheritedRows;
    QStringList m_inheritedCaptions;
    BusySpinner *m_spinner = nullptr;
    QList<QWidget *> m_emptyZoneButtons;
    bool m_addButtons = false;
    bool m_reloadScheduled = false;
    bool m_dropTargeted = false;
    QVariantAnimation *m_highlight;
    double m_highlightOpacity = 0;
    // The materials whose text is being (or was last) taken again; a new list starts it anew.
    std::optional<QList<QUuid>> m_refreshedIDs;
    int m_refreshGeneration = 0;
    int m_textRefreshesFinished = 0;
};

} // namespace sayloom
