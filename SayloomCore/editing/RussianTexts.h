#pragma once

#include <QString>

namespace sayloom {

// Russian texts for durations, counts and positions in a recording, the same in every view and
// export. Seconds are first made whole by truncation toward zero (2.9 → 2, −2.9 → −2); a value
// that is not a number counts as 0, and values beyond the 64-bit range are clamped to it.

// The long form: "1 ч 2 мин" from an hour on (seconds not shown), else "1 мин 15 с", "2 мин".
QString formatDuration(double seconds);
// The short form: "45 с" up to 59 s, "10 м" below an hour, else "1 ч 5 м".
QString shortDuration(double seconds);

// The count and its noun in the right Russian form: "1 встреча", "3 встречи", "5 встреч".
QString meetingsCountText(qint64 count);
QString subprojectsCountText(qint64 count);
QString chatsCountText(qint64 count);
QString linesCountText(qint64 count);

// A clock-style position: "01:15" below an hour, "1:02:05" from an hour on; negatives read "00:00".
QString timestampText(double seconds);

// Whether `text` contains `query`, ignoring letter case and diacritics ("ё" matches "е", "й"
// matches "и") with no locale's special rules. The query is taken as it is; an empty one is found
// nowhere.
bool textContains(const QString &query, const QString &text);

} // namespace sayloom
