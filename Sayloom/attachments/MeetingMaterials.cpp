#include "attachments/MeetingMaterials.h"

#include "attachments/AttachmentDropTarget.h"
#include "attachments/MaterialsImport.h"
#include "attachments/MaterialsPill.h"
#include "attachments/MaterialsSection.h"
#include "attachments/NoteEditorSheet.h"
#include "store/FetchDescriptor.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/SaveSignal.h"

#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace sayloom {

MeetingMaterials::MeetingMaterials(Meeting meeting, ModelContext *context, QWidget *page)
    : QObject(page), m_meeting(std::move(meeting)), m_context(context), m_page(page),
      m_pill(new MaterialsPill(m_meeting.id(), page)),
      m_section(new MaterialsSection(AttachmentStore::Owner(m_meeting), context, true, page)),
      m_dropTarget(new AttachmentDropTarget(page, AttachmentStore::Owner(m_meeting), context, dropPrompt))
{
    connect(m_pill, &MaterialsPill::showRequested, this, &MeetingMaterials::showSection);
    connect(m_pill, &MaterialsPill::newNoteRequested, this,
            [this] { presentNoteEditor(NoteEditorRequest::newNote(AttachmentStore::Owner(m_meeting))); });
    connect(m_pill, &MaterialsPill::addFileRequested, this,
            [this] { AttachmentImport::pickFiles(m_page, AttachmentStore::Owner(m_meeting), m_context); });
    connect(m_section, &MaterialsSection::noteEditorRequested, this, &MeetingMaterials::presentNoteEditor);
    connect(&context->container(), &ModelContainer::didSave, this, &MeetingMaterials::saved);
    refresh();
    updateCount();
}

bool MeetingMaterials::showsSection() const
{
    return m_pill->count() >= 1 || !m_snapshot.groups.isEmpty();
}

void MeetingMaterials::refresh()
{
    if (!m_meeting.isLive())
        return;
    m_key = ProjectMaterialsKey::of(m_meeting, m_revision);
    const QList<Project> allProjects = m_context->fetch(FetchDescriptor<Project>());
    if (auto next = ProjectMaterialsSnapshot::refreshed(m_snapshot, m_meeting, allProjects)) {
        m_snapshot = std::move(*next);
        ++m_snapshotWrites;
        m_section->setInherited(m_snapshot.groups);
    }
    m_section->setVisible(showsSection());
}

void MeetingMaterials::updateCount()
{
    m_pill->setCount(m_meeting.isLive() ? AttachmentStore::attachmentsOf(AttachmentStore::Owner(m_meeting)).size() : 0);
    m_section->setVisible(showsSection());
}

void MeetingMaterials::saved(const SaveNotice &notice)
{
    if (!m_meeting.isLive())
        return;
    const std::optional<SaveSignal::Summary> summary = SaveSignal::summary(notice.userInfo);
    if (ProjectMaterialsKey::growsRevision(m_meeting, summary))
        ++m_revision;
    // Projects joined or left change the key as much as a new revision does.
    if (!(ProjectMaterialsKey::of(m_meeting, m_revision) == m_key))
        refresh();
    if (SaveSignal::touches(u"Attachment"_s, summary))
        updateCount();
}

void MeetingMaterials::showSection()
{
    QScrollArea *area = nullptr;
    for (QWidget *ancestor = m_section->parentWidget(); ancestor && !area; ancestor = ancestor->parentWidget())
        area = qobject_cast<QScrollArea *>(ancestor);
    if (!area || !area->widget() || !area->widget()->isAncestorOf(m_section))
        return;
    QScrollBar *bar = area->verticalScrollBar();
    const int top = std::clamp(m_section->mapTo(area->widget(), QPoint(0, 0)).y(), bar->minimum(), bar->maximum());
    auto *scrolling = new QPropertyAnimation(bar, "value", bar);
    scrolling->setDuration(250);
    scrolling->setEasingCurve(QEasingCurve::InOutQuad);
    scrolling->setStartValue(bar->value());
    scrolling->setEndValue(top);
    scrolling->start(QAbstractAnimation::DeleteWhenStopped);
}

NoteEditorSheet *MeetingMaterials::presentNoteEditor(const NoteEditorRequest &request)
{
    return NoteEditorSheet::present(m_page, request, m_context);
}

} // namespace sayloom
