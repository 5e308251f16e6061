#pragma once

#include "attachments/AttachmentStore.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QUuid>

class QMimeData;
class QWidget;

namespace sayloom {

class ModelContext;

// How many import batches run per owner id; views show progress while one does.
class AttachmentImportActivity : public QObject {
    Q_OBJECT
public:
    static AttachmentImportActivity &shared();
    bool isImporting(const QUuid &ownerID) const { return m_running.contains(ownerID); }
    void begin(const QUuid &ownerID);
    void end(const QUuid &ownerID);

Q_SIGNALS:
    void changed();

private:
    QHash<QUuid, int> m_running;
};

// Alerts of materials: window-modal on the active window, or held until a window takes focus.
namespace MaterialAlerts {
void present(const QString &title, const QString &text);
// A window-modal alert on `parent`'s window, opened without waiting.
void presentOn(QWidget *parent, const QString &title, const QString &text);
qsizetype heldCount();
} // namespace MaterialAlerts

namespace AttachmentImport {

QUuid ownerID(const AttachmentStore::Owner &owner);
// The file dialog (several files, no folders); the chosen files are imported for the owner.
void pickFiles(QWidget *parent, AttachmentStore::Owner owner, ModelContext *context);
// One batch: existing files only, one after another; a failed file gets its own alert.
void importFiles(const QStringList &paths, AttachmentStore::Owner owner, ModelContext *context);
// The local files a drop carries, in their order; anything else it carries is passed over.
QStringList droppedFiles(const QMimeData *data);
void importDropped(const QMimeData *data, AttachmentStore::Owner owner, ModelContext *context);

} // namespace AttachmentImport

} // namespace sayloom
