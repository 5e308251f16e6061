#pragma once

#include "contactgraph/SocialGraphView.h"

#include <QPointer>
#include <QWidget>

namespace sayloom {

class Meeting;
class ModelContext;
class Speaker;

// The contact graph's own window ("Граф общения"). At most one is open; showing it again while it
// is open replaces its page with one over the new snapshot and keeps its place and size.
class SocialGraphWindow : public QWidget {
    Q_OBJECT
public:
    // The settings key of the window's saved frame.
    static const QString frameSettingsKey;

    // Shows the window with a page over `snapshot`; `onOpenPerson` opens the card of a person id.
    static SocialGraphWindow *show(SocialGraphSnapshot snapshot, SocialGraphView::OpenPerson onOpenPerson);
    // The entry that opens the graph: builds the snapshot of the listed meetings and named people on
    // the main thread, then shows the window.
    static SocialGraphWindow *open(const QList<Meeting> &meetings, const QList<Speaker> &namedPeople,
                                   ModelContext &context, SocialGraphView::OpenPerson onOpenPerson);
    // The open window, if any.
    static SocialGraphWindow *current();

    SocialGraphView *view() const { return m_view; }

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    SocialGraphWindow();
    void setContent(SocialGraphSnapshot snapshot, SocialGraphView::OpenPerson onOpenPerson);
    void placeOnPointerScreen();
    void saveFrame();

    QPointer<SocialGraphView> m_view;
    bool m_framePlaced = false;
};

} // namespace sayloom
