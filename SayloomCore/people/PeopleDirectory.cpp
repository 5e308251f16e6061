#include "people/PeopleDirectory.h"

#include "storage/PerfTrace.h"
#include "storage/PersistenceController.h"
#include "store/Store.h"

#include <QCollator>
#include <QLocale>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

const QString speakerEntity = u"Speaker"_s;

QSet<PersistentIdentifier> identifiers(const QList<Speaker> &people)
{
    QSet<PersistentIdentifier> result;
    for (const Speaker &person : people) {
        if (const std::optional<PersistentIdentifier> id = person.persistentModelID())
            result.insert(*id);
    }
    return result;
}

} // namespace

PeopleDirectory &PeopleDirectory::shared()
{
    static PeopleDirectory *directory =
        new PeopleDirectory(PersistenceController::shared().container().mainContext(), true);
    return *directory;
}

PeopleDirectory::PeopleDirectory(ModelContext &context, bool observeSaves, QObject *parent)
    : QObject(parent), m_context(context)
{
    if (observeSaves)
        connect(&context.container(), &ModelContainer::didSave, this, &PeopleDirectory::handleSave);
}

QList<Speaker> PeopleDirectory::namedPeople()
{
    QList<Speaker> named;
    for (const Speaker &person : loadedPeople()) {
        if (person.isNamed() && !person.isLocalUser())
            named.append(person);
    }
    return named;
}

QList<Speaker> PeopleDirectory::localUserSpeakers()
{
    QList<Speaker> own;
    for (const Speaker &person : loadedPeople()) {
        if (person.isLocalUser())
            own.append(person);
    }
    return own;
}

QList<Speaker> PeopleDirectory::peopleByName()
{
    loadedPeople();
    return liveModels(m_byName);
}

void PeopleDirectory::sortByName(QList<Speaker> &people)
{
    QLocale locale;
    // Without a configured locale, the interface's language decides.
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::Russian, QLocale::Russia);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QList<std::pair<QString, Speaker>> keyed;
    keyed.reserve(people.size());
    for (const Speaker &person : std::as_const(people))
        keyed.append({person.name(), person});
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto &a, const auto &b) { return collator.compare(a.first, b.first) < 0; });
    people.clear();
    for (const auto &[name, person] : std::as_const(keyed))
        people.append(person);
}

QList<Speaker> PeopleDirectory::loadedPeople()
{
    if (!m_loaded) {
        m_loaded = true;
        std::optional<QList<Speaker>> fetched =
            PerfTrace::measure(u"people.firstFetch"_s, 0, [this] { return fetch(); });
        m_people = fetched.value_or(QList<Speaker>());
        m_byName = m_people;
        sortByName(m_byName);
    }
    return liveModels(m_people);
}

std::optional<QList<Speaker>> PeopleDirectory::fetch() const
{
    try {
        QList<Speaker> people = m_context.fetch(FetchDescriptor<Speaker>());
        people.removeIf([](const Speaker &speaker) { return !speaker.isNamed() && !speaker.isLocalUser(); });
        return people;
    } catch (const Error &) {
        return std::nullopt;
    }
}

void PeopleDirectory::handleSave(const SaveNotice &notice)
{
    if (!m_loaded)
        return;
    const std::optional<SaveSignal::Summary> summary = SaveSignal::summary(notice.userInfo);
    if (SaveSignal::deletes(speakerEntity, summary)) {
        const QList<Speaker> live = liveModels(m_people);
        if (live.size() != m_people.size()) {
            m_people = live;
            m_byName = liveModels(m_byName);
            bumpRevision();
        }
        scheduleRefresh();
    } else if (SaveSignal::touches(speakerEntity, summary)) {
        scheduleRefresh();
    }
}

void PeopleDirectory::scheduleRefresh()
{
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    // Queued on this object: it does not run once the directory is gone.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_refreshScheduled)
                refresh();
        },
        Qt::QueuedConnection);
}

void PeopleDirectory::refresh()
{
    m_refreshScheduled = false;
    if (!m_loaded)
        return;
    std::optional<QList<Speaker>> fetched = fetch();
    if (!fetched)
        return;
    const bool membershipChanged = identifiers(*fetched) != identifiers(m_people);
    m_people = *fetched;
    m_byName = m_people;
    sortByName(m_byName);
    if (membershipChanged)
        bumpRevision();
    Q_EMIT refreshed();
}

void PeopleDirectory::bumpRevision()
{
    ++m_revision;
    Q_EMIT revisionChanged(m_revision);
}

} // namespace sayloom
