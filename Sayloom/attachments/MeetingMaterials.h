#pragma once

#include "attachments/ProjectMaterials.h"
#include "records/Meeting.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace sayloom {

class AttachmentDropTarget;
class MaterialsPill;
class MaterialsSection;
class ModelContext;
class NoteEditorSheet;
struct NoteEditorRequest;
struct SaveNotice;

// Everything a meeting page shows of materials, in one place. The page puts `pill()` in its header
// and `section()` in its column (both start as children of the page); this object keeps them
// current: the pill counts the meeting's own materials and brings the section to the top of the
// page's scroll area; the section shows only while the meeting has materials of its own or
// inherits some from its projects; the whole page takes dropped files; note requests of either
// open the note editor on the page's window.
class MeetingMaterials : public QObject {
    Q_OBJECT
public:
    static inline const QString dropPrompt = QStringLiteral("Отпустите, чтобы приложить к встрече");

    MeetingMaterials(Meeting meeting, ModelContext *context, QWidget *page);

    MaterialsPill *pill() const { return m_pill; }
    MaterialsSection *section() const { return m_section; }
    AttachmentDropTarget *dropTarget() const { return m_dropTarget; }
    const ProjectMaterialsSnapshot &snapshot() const { return m_snapshot; }
    qint64 revision() const { return m_revision; }
    // How many times a refresh replaced the snapshot.
    int snapshotWrites() const { return m_snapshotWrites; }
    // Whether the page shows the section (independent of whether the page itself is on screen).
    bool showsSection() const;

    // Scrolls the page's scroll area, eased over a quarter second, until the section is at its top.
    void showSection();
    NoteEditorSheet *presentNoteEditor(const NoteEditorRequest &request);

private:
    void saved(const SaveNotice &notice);
    void refresh();
    void updateCount();

    Meeting m_meeting;
    ModelContext *m_context;
    QWidget *m_page;
    MaterialsPill *m_pill;
    MaterialsSection *m_section;
    AttachmentDropTarget *m_dropTarget;
    ProjectMaterialsSnapshot m_snapshot;
    ProjectMaterialsKey m_key;
    qint64 m_revision = 0;
    int m_snapshotWrites = 0;
};

} // namespace sayloom
