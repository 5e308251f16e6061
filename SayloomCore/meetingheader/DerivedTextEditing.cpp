#include "meetingheader/DerivedTextEditing.h"

#include <algorithm>

namespace sayloom {

QString trimmedText(const QString &text)
{
    return text.trimmed();
}

int DerivedTextEditorRules::editorHeight(const QString &draft)
{
    const qsizetype lines = 1 + draft.count(QLatin1Char('\n'));
    const qsizetype extra = draft.size() / 90;
    const qsizetype height = (lines + extra) * 18 + 16;
    return int(std::clamp<qsizetype>(height, 160, 420));
}

bool DerivedTextEditorRules::canSave(const QString &draft, bool allowsEmpty)
{
    return allowsEmpty || !trimmedText(draft).isEmpty();
}

bool ExpandableBodyRules::isOverflowing(double contentHeight, double collapsedMaxHeight)
{
    return contentHeight > collapsedMaxHeight + 1;
}

} // namespace sayloom
