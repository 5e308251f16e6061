#pragma once

#include "recognition/AttributionAudit.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace sayloom {

class Speaker;

// The three layouts of the meeting page's header, by the width it has.
enum class HeaderTier { wide, compact, stacked };
// 0 or less (and not a number): wide; under 470: stacked; under 640: compact; else wide.
HeaderTier headerTierForWidth(double width);

// Verdicts of speaker recognition in words.
namespace RecognitionChips {

enum class Tint { green, orange, red, yellow, secondary };
struct Chip {
    QString text;
    Tint tint = Tint::secondary;
    bool operator==(const Chip &) const = default;
};

Chip similarity(VoiceSimilarity similarity);
Chip confidence(RecognitionConfidence confidence);
// Red from a gap of 0.2, orange from 0.1, else (NaN included) yellow.
Tint doubtTint(float gap);
QString doubtTooltip(const QString &name);
QString doubtAccessibilityLabel(const QString &name);
// The confidence's sentence, then " Расстояние 0.250 (чем меньше, тем точнее)." with a distance.
QString confidenceExplanation(std::optional<float> distance, RecognitionConfidence confidence);

} // namespace RecognitionChips

// The requests behind the meeting page's bulk edit dialogs; each has a fresh random id.
struct BulkDelete {
    QUuid id;
    QList<QUuid> memberIDs;
    qint64 blocks = 0;
    bool operator==(const BulkDelete &) const = default;
};
struct BulkReassign {
    QUuid id;
    QList<QUuid> memberIDs;
    QUuid targetID;
    QString targetName;
    qint64 sources = 0;
    bool operator==(const BulkReassign &) const = default;
};
struct NamingTarget {
    QUuid id;
    QList<QUuid> memberIDs;
    bool fromSelection = false;
    qint64 sources = 0;
    bool operator==(const NamingTarget &) const = default;
};

// Title, message and confirming button of one bulk edit dialog.
struct ConfirmationTexts {
    QString title;
    QString message;
    QString confirm;
    bool destructive = false;
};
namespace BulkEditTexts {

// "реплика", "реплики" or "реплик" for the count.
QString linesWord(qint64 count);
ConfirmationTexts forDelete(const BulkDelete &request);
ConfirmationTexts forReassign(const BulkReassign &request);
ConfirmationTexts forNaming(const NamingTarget &request);
inline const QString cancel = QStringLiteral("Отмена");

} // namespace BulkEditTexts

// The values of the speaker filter: which participants the transcript is limited to.
namespace SpeakerFilter {

QSet<QUuid> unnamedIDs(const QList<Speaker> &participants);
// The selection limited to the participants.
QSet<QUuid> effectiveSelection(const QSet<QUuid> &selection, const QList<Speaker> &participants);
// "Все", the one chosen participant's display name, or "Выбрано: N".
QString buttonTitle(const QSet<QUuid> &selection, const QList<Speaker> &participants);
bool allChecked(const QSet<QUuid> &selection, const QList<Speaker> &participants);
bool unnamedChecked(const QSet<QUuid> &selection, const QList<Speaker> &participants);
// The selection with the participant added, or removed when it was there.
QSet<QUuid> toggled(QSet<QUuid> selection, const QUuid &participant);

} // namespace SpeakerFilter

// The favourite star's label, symbol and tooltip.
struct FavoriteLook {
    QString text;
    QString symbol;
    QString tooltip;
};
FavoriteLook favoriteLook(bool isFavorite);

} // namespace sayloom
