#pragma once

// The object store: records kept in one SQLite file (WAL mode), read and written through typed
// record classes, with change observation per (record, property).
//
// Declaring a record type (once, in the type's .cpp):
//
//     class Utterance : public Record {
//     public:
//         enum Property { Id, Start, Text, CorrectedText, SpeakerRef, MeetingRef };   // in order
//         static const EntitySchema &schemaMetadata()
//         {
//             static const EntitySchema schema = EntitySchema::Builder(u"Utterance"_s)
//                 .attribute(Id, u"id"_s, PropertyType::Uuid)               // `id` always first
//                 .attribute(Start, u"start"_s, PropertyType::Double)
//                 .attribute(Text, u"text"_s, PropertyType::Text, Value(u""_s))   // declared default
//                 .optional(CorrectedText, u"correctedText"_s, PropertyType::Text) // none by default
//                 .toOne(SpeakerRef, u"speaker"_s, &Speaker::schemaMetadata)   // no inverse
//                 .toOne(MeetingRef, u"meeting"_s, &Meeting::schemaMetadata)   // inverse named by Meeting
//                 .build();
//             return schema;
//         }
//         Utterance(QUuid id, double start, QString text) : Record(schemaMetadata())
//         { initialize(Id, id); initialize(Start, start); initialize(Text, text); }
//         explicit Utterance(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}  // materialise
//
//         double start() const { return get<double>(Start); }                 // observed read
//         void setStart(double value) { set(Start, value); }                  // announced write
//         std::optional<QString> correctedText() const { return get<std::optional<QString>>(CorrectedText); }
//         std::optional<Meeting> meeting() const { return getToOne<Meeting>(MeetingRef); }
//         void setMeeting(const std::optional<Meeting> &m) { Record::setToOne(MeetingRef, m); }
//     };
//
// The owning side declares the relationship description: in `Meeting`,
// `.toMany(Utterances, u"utterances"_s, &Utterance::schemaMetadata, Relationship{DeleteRule::Cascade,
// u"meeting"_s})`. A to-many whose inverse is a to-one lives in the child's column; a
// many-to-many (or a to-many without inverse) lives in a join table `Z_<ENTITY>_<PROPERTY>`
// named after the declaring side. Tables are `Z` + the upper-case entity name, columns `Z` + the
// upper-case property name, with an integer key `Z_PK`; nothing is unique, not even `id`.
// Value types: `Value` (a variant: none, bool, qint64, double, QString, QByteArray, QUuid, Date);
// none stays distinct from empty text and empty bytes. Up to 64 properties per type.
//
// Records (`Record.h`): handles; equality and hashing are the store's identity. A new record is
// detached until `ModelContext::insert`; writing a relationship keeps the inverse end consistent at
// once (also for detached records), and a live record's relationship that gains a new record
// inserts it into the same context. `changeInPlace<T>(property, f)` is one announced write.
// `liveModels(list)` and `uniqued(list, key)` are the list operations. `RawTextEnum.h` reads and
// writes enumerations kept as their case's raw text.
//
// Lifetime: a context holds the records with unsaved changes; any other record lives as long as
// a handle or an owning list (parent to children, the owning side of a many-to-many) holds it,
// and is read again from the file when next needed. While a record is held, fetching its row in
// the same context returns that very record. A detached graph that is never inserted may keep
// itself alive through its inverse ends.
//
// Observation (`Observation.h`): an `Observer` records the pairs read inside `track(...)` and
// hears will/did change of exactly those pairs, from the record's setters, from inverse ends the
// store maintains, from rollback and from saves of other contexts merged in.
//
// Containers and contexts (`ModelContainer.h`, `ModelContext.h`):
//
//     auto container = ModelContainer::open(Schema{1, {&Meeting::schemaMetadata, ...}, {}}, path);
//     ModelContext &context = container->mainContext();          // the opening thread's
//     context.insert(meeting); context.remove(other); context.save();   // one transaction
//     FetchDescriptor<Utterance> lines;
//     lines.predicate = Predicate::equal(u"meeting.id"_s, meetingId) && Predicate::notEqual(u"text"_s, u""_s);
//     lines.sortBy = {{u"start"_s, true}};  lines.fetchLimit = 100;
//     lines.propertiesToFetch = {u"id"_s, u"start"_s};   // the rest loads on first read
//     QList<Utterance> found = context.fetch(lines);      // also fetchCount, fetchIdentifiers, model(id)
//
// `ModelContainer::inMemory(schema)` opens a private in-memory store with the same behaviour.
// Background work runs in a `ModelActor` (`ModelActor.h`): its own thread and connection;
// `co_await actor.perform([](ModelContext &context) { ...; context.save(); })`. A save of any
// context reaches every other context (changed values reload, deleted records stop being live,
// their observers are told) and the container's `didSave(SaveNotice)` signal on its thread;
// `ModelContext::didSave` fires in the saving context. `SaveSignal::summary(notice.userInfo)` gives
// the entity names inserted, updated and deleted.
//
// Failures are `StoreError` (Russian message, `kind()`): a non-SQLite file, a foreign database, a
// newer schema version, a locked or read-only file, a full disk. None of them changes the file,
// and a failed save keeps the context's pending changes. The schema carries a version: an older
// store is migrated forward on opening (missing tables and columns with their defaults, then
// the `MigrationStep`s), a newer one is refused.

#include "FetchDescriptor.h"
#include "ModelActor.h"
#include "ModelContainer.h"
#include "ModelContext.h"
#include "Observation.h"
#include "RawTextEnum.h"
#include "Record.h"
#include "SaveNotice.h"
#include "SaveSignal.h"
#include "Schema.h"
#include "StoreError.h"
