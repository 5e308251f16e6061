#pragma once

#include "records/Project.h"

#include <QWidget>

namespace sayloom {

class ModelContext;

// The popover grid of the 32 palette colours, eight to a row, with a ring on the project's
// colour. Picking a colour stores it on the project and saves at once; the popover stays open so
// the ring moves with the choice. A project no longer in a store context is left alone.
class ProjectColorPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int columns = 8;
    static constexpr int cellSize = 28;
    static constexpr int cellSpacing = 8;
    static constexpr int swatchSize = 24;
    static constexpr int padding = 16;

    ProjectColorPicker(const Project &project, ModelContext *context, QWidget *parent = nullptr);

    // The palette index that carries the ring: the project's colour.
    int ringIndex() const;
    // The cell of a palette index, in the picker's coordinates.
    QRect cellRect(int index) const;
    void pick(int index);

    QSize sizeHint() const override;

Q_SIGNALS:
    void colorPicked(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    int gridTop() const;

    Project m_project;
    ModelContext *m_context;
};

} // namespace sayloom
