#pragma once

#include "records/Project.h"

#include <QWidget>

namespace sayloom {

// A capsule with the status colour's dot and the status label ("Активный", "На паузе",
// "Завершён", "Архив") on the same colour at 14 %.
class ProjectStatusBadge : public QWidget {
    Q_OBJECT
public:
    explicit ProjectStatusBadge(Project::Status status = Project::Status::active, QWidget *parent = nullptr);

    Project::Status status() const { return m_status; }
    void setStatus(Project::Status status);
    QString text() const { return Project::label(m_status); }
    QColor color() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    Project::Status m_status;
};

} // namespace sayloom
