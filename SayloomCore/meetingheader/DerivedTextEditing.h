#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace sayloom {

// How a text derived by the language model (a summary, a scenario result) may be edited by hand.
// A section without one offers no editing.
struct DerivedTextEditing {
    bool isEdited = false;                       // the stored text was changed by hand
    std::optional<QString> disabledReason;       // editing is not possible now, and why
    bool allowsEmpty = false;                    // an empty text may be saved
    std::function<void(const QString &)> onSave; // stores the edited text
};

// The rules of the in-place editor of a derived text.
namespace DerivedTextEditorRules {

inline const QString hint = QStringLiteral("Markdown: **жирный**, пункты списка — с «- »");

// The text area's height for the draft: (1 + line feeds + characters / 90) × 18 + 16, kept
// within 160…420.
int editorHeight(const QString &draft);
// Always with `allowsEmpty`; otherwise only for a draft that is not blank.
bool canSave(const QString &draft, bool allowsEmpty);

} // namespace DerivedTextEditorRules

// The rule of a body limited in height: it is cut (and offers its toggle) only when the content is
// more than one point taller than the limit.
namespace ExpandableBodyRules {

inline const QString expandTitle = QStringLiteral("Показать полностью");
inline const QString collapseTitle = QStringLiteral("Свернуть");
inline constexpr double fadeHeight = 36;

bool isOverflowing(double contentHeight, double collapsedMaxHeight);

} // namespace ExpandableBodyRules

// Both ends trimmed of white space and line breaks (every Unicode space, line and paragraph
// separator included).
QString trimmedText(const QString &text);

} // namespace sayloom
