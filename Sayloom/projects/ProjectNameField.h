#pragma once

#include "records/Project.h"
#include "store/Observation.h"

#include <QLineEdit>

#include <memory>

namespace sayloom {

class ModelContext;

// The project card's title: the project's name in a frameless field, renamed in place. The
// trimmed text is stored on Return, when the field loses focus and when it is hidden after it was
// once focused; an empty or unchanged text stores nothing. A rename made elsewhere shows at once
// while the field is not focused and never replaces what is being typed.
class ProjectNameField : public QLineEdit {
    Q_OBJECT
public:
    ProjectNameField(const Project &project, ModelContext *context, QWidget *parent = nullptr);
    ~ProjectNameField() override;

    bool didEdit() const { return m_didEdit; }
    // Stores the typed name as described above.
    void commit();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void nameChangedElsewhere();

    Project m_project;
    ModelContext *m_context;
    std::unique_ptr<Observer> m_observer;
    bool m_didEdit = false;
};

} // namespace sayloom
