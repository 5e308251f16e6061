#include "attachments/ProjectCardMaterials.h"

#include "attachments/MaterialsSection.h"
#include "attachments/NoteEditorSheet.h"

namespace sayloom {

ProjectCardMaterials::ProjectCardMaterials(Project project, ModelContext *context, QWidget *card)
    : QObject(card), m_context(context), m_card(card),
      m_section(new MaterialsSection(AttachmentStore::Owner(std::move(project)), context, false, card))
{
    connect(m_section, &MaterialsSection::noteEditorRequested, this, &ProjectCardMaterials::presentNoteEditor);
}

NoteEditorSheet *ProjectCardMaterials::presentNoteEditor(const NoteEditorRequest &request)
{
    return NoteEditorSheet::present(m_card, request, m_context);
}

} // namespace sayloom
