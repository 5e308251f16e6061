#pragma once

#include "foundation/Date.h"

#include <QList>
#include <QString>

namespace sayloom {

class Meeting;
class ModelContext;
class ScenarioResult;

// The meeting page's small writes to the archive. Each leaves a record that is no longer in a
// store alone, writes only when something changes, and saves the given context. A failed save is
// reported to the store-health alert and takes back only the write's own change: other pending
// work of the context stays pending. Each answers whether it saved.
namespace HeaderEdits {

// A hand edit of a scenario result: the text trimmed; an empty text or one equal to the stored text
// (both trimmed) changes nothing; otherwise `markdown` takes it and `editedByUser` becomes true.
bool saveEditedText(ScenarioResult &result, const QString &text, ModelContext &context);
// Takes the result out of its meeting's, person's and project's lists (by id, keeping the order of
// the rest), deletes it and saves. A failed save with no other pending work brings it back; with
// other pending work the deletion stays pending in the context (it cannot be taken back alone).
bool deleteFromArchive(ScenarioResult &result, ModelContext &context);
// A hand edit of a meeting's summary: the trimmed text, or no summary for an empty one, with the
// edited flag set for a text and cleared for none. Nothing when equal to the stored text (trimmed).
bool saveEditedSummary(Meeting &meeting, const QString &text, ModelContext &context);
// Sets `isFavorite` of the live meetings whose flag differs, then saves; nothing to change, no save.
bool setFavorite(const QList<Meeting> &meetings, bool value, ModelContext &context);

} // namespace HeaderEdits

// The title a typed draft stands for: trimmed, or the default title of the start when blank.
QString normalizedMeetingTitle(const QString &draft, Date startedAt);
// Canonically equivalent texts are the same title (a composed «й» equals «и» with its breve).
bool sameMeetingTitle(const QString &a, const QString &b);

} // namespace sayloom
