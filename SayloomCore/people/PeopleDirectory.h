#pragma once

#include "records/Speaker.h"
#include "store/PersistentIdentifier.h"

#include <QList>
#include <QObject>

namespace sayloom {

class ModelContext;
struct SaveNotice;

// The one shared cache of known people: the speakers that are named persons or the owner's own
// records. It fetches them at its first use, follows the store's saves (one refresh per burst of
// saves, queued on the main thread), and counts membership changes in `revision` so that views
// redraw only when people come or go (a rename does not count). Main thread only.
//
// A directory stays bound to the context it is made with: the shared one to the main context of
// the store's container, one made in a test to the context given.
class PeopleDirectory : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 revision READ revision NOTIFY revisionChanged)

public:
    // The directory of the application's store, made at first use and kept for the whole run.
    static PeopleDirectory &shared();

    explicit PeopleDirectory(ModelContext &context, bool observeSaves = true, QObject *parent = nullptr);

    // Named people that are not the owner, in fetch order.
    QList<Speaker> namedPeople();
    // The owner's own records, in fetch order.
    QList<Speaker> localUserSpeakers();
    // Every directory person by name: user locale, digits by value, case-insensitive; stable.
    QList<Speaker> peopleByName();

    qint64 revision() const { return m_revision; }

    // The stable name order used for `peopleByName`.
    static void sortByName(QList<Speaker> &people);

Q_SIGNALS:
    void revisionChanged(qint64 revision);
    // After every refresh that read the store, also when membership stayed (names may have
    // changed, so views that show names re-read them).
    void refreshed();

private:
    QList<Speaker> loadedPeople();
    std::optional<QList<Speaker>> fetch() const;
    void handleSave(const SaveNotice &notice);
    void scheduleRefresh();
    void refresh();
    void bumpRevision();

    ModelContext &m_context;
    bool m_loaded = false;
    bool m_refreshScheduled = false;
    qint64 m_revision = 0;
    QList<Speaker> m_people;
    QList<Speaker> m_byName;
};

} // namespace sayloom
