#pragma once

#include "records/Project.h"

#include <QObject>

class QWidget;

namespace sayloom {

class MaterialsSection;
class ModelContext;
class NoteEditorSheet;
struct NoteEditorRequest;

// The materials of a project card: the section, always shown (with its empty zone and its own
// drop handling while the project has none), and the note editor on the card's window for the
// section's requests. The card puts `section()` (a child of the card to begin with) in its column.
class ProjectCardMaterials : public QObject {
    Q_OBJECT
public:
    ProjectCardMaterials(Project project, ModelContext *context, QWidget *card);

    MaterialsSection *section() const { return m_section; }
    NoteEditorSheet *presentNoteEditor(const NoteEditorRequest &request);

private:
    ModelContext *m_context;
    QWidget *m_card;
    MaterialsSection *m_section;
};

} // namespace sayloom
