#pragma once

#include "records/Project.h"

#include <QAbstractButton>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace sayloom {

class ProjectStatusBadge;

// The header of the sidebar's "Проекты" section: the title, a create button that keeps its place
// but shows only while the pointer is over the header, and the number of projects. A project
// dragged over it tints it; dropped, it goes to the top level (`onDropProject` with the first
// decoded id). Meetings cannot be dropped here.
class ProjectsSectionHeader : public QWidget {
    Q_OBJECT
public:
    explicit ProjectsSectionHeader(QWidget *parent = nullptr);

    std::function<void()> onCreate;
    std::function<void(const QUuid &project)> onDropProject;

    void setCount(qint64 count);
    QString countText() const;
    bool isHovered() const { return m_hovered; }
    bool isTargeted() const { return m_targeted; }
    QToolButton *createButton() const { return m_create; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setHovered(bool hovered);
    void setTargeted(bool targeted);

    QLabel *m_title;
    QToolButton *m_create;
    QLabel *m_count;
    bool m_hovered = false;
    bool m_targeted = false;
};

// The header above the selected project's meetings: one flat button that opens the project card,
// with the project's folder tile, its breadcrumb, name, status badge and meeting count, the
// own/all switch (only for a project with subprojects) and the card symbol.
class ProjectColumnHeader : public QAbstractButton {
    Q_OBJECT
public:
    struct Content {
        QString name;
        Project::Status status = Project::Status::active;
        int paletteIndex = 0;
        QStringList ancestors;   // from the top level down, without the project
        qint64 meetingCount = 0;
        bool hasSubprojects = false;
        bool isOwnOnly = false;
        bool isOverviewActive = false;
    };

    explicit ProjectColumnHeader(QWidget *parent = nullptr);

    std::function<void()> onToggleOwnOnly;
    std::function<void()> onOpenOverview;

    void setContent(const Content &content);
    // The content for a project: its name, status and colour.
    static Content contentFor(const Project &project, const QStringList &ancestors, qint64 meetingCount,
                              bool hasSubprojects, bool isOwnOnly, bool isOverviewActive);
    const Content &content() const { return m_content; }

    QLabel *breadcrumbLabel() const { return m_breadcrumb; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *countLabel() const { return m_count; }
    ProjectStatusBadge *statusBadge() const { return m_badge; }
    QToolButton *ownOnlySwitch() const { return m_switch; }
    QLabel *overviewSymbol() const { return m_overview; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    Content m_content;
    QWidget *m_tile;
    QLabel *m_breadcrumb;
    QLabel *m_name;
    ProjectStatusBadge *m_badge;
    QLabel *m_count;
    QToolButton *m_switch;
    QLabel *m_overview;
    bool m_hovering = false;
};

} // namespace sayloom
