#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

namespace sayloom {

class Utterance;

// Transcript lines whose voice sounds more like another known person than like the person they
// are attributed to, each with that other person's name. Reads the records' speakers and
// embeddings, so it runs on the thread of their store context; it writes nothing.
namespace AttributionDoubts {

// Line id to the name of the person the line fits better; lines without doubt are absent.
QHash<QUuid, QString> run(const QList<Utterance> &lines);

} // namespace AttributionDoubts

} // namespace sayloom
