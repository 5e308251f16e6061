#pragma once

#include <QString>

namespace sayloom {

class ModelContext;

// The profile pane's editing copies of the owner's name and department, and when they reach the
// store. The texts live on the local user's record; the pane shows them as they were loaded and
// writes a field back (trimmed) only when the user changed it since then and it differs from the
// stored value, so a name that was set elsewhere meanwhile (the first-run sheet, a person card) is
// not overwritten with the pane's stale copy.
class ProfileEditor {
public:
    explicit ProfileEditor(ModelContext &context) : m_context(context) {}

    // Reads the local user: its name (empty for none and for the placeholder «Я») and department.
    void load();

    const QString &name() const { return m_name; }
    const QString &department() const { return m_department; }
    void setName(const QString &text) { m_name = text; }
    void setDepartment(const QString &text) { m_department = text; }

    // Return in a field, and both when the pane goes away. Each answers whether it wrote.
    bool saveName();
    bool saveDepartment();

    static inline const QString nameLabel = QStringLiteral("Ваше имя");
    static inline const QString namePlaceholder = QStringLiteral("Например, Анна");
    static inline const QString nameHelp = QStringLiteral(
        "В транскриптах вы по-прежнему обозначены как «Я». Имя помогает ассистенту понимать, где речь о вас, а также "
        "подписывает ваш голосовой отпечаток при переносе между устройствами.");
    static inline const QString departmentLabel = QStringLiteral("Ваше подразделение");
    static inline const QString departmentPlaceholder = QStringLiteral("Например, Финансы");
    static inline const QString departmentHelp =
        QStringLiteral("Помогает отличать коллег из вашей команды от смежных подразделений.");
    static inline const QString caption =
        QStringLiteral("В транскриптах вы остаётесь «Я»; имя нужно ассистенту и переносу отпечатков.");

private:
    ModelContext &m_context;
    QString m_name;
    QString m_department;
    QString m_loadedName;
    QString m_loadedDepartment;
};

} // namespace sayloom
