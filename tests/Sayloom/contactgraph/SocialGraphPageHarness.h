#pragma once

#include "ContactGraphArchive.h"

#include "contactgraph/SocialGraphSnapshot.h"
#include "contactgraph/SocialGraphView.h"

#include <QJsonObject>
#include <QList>
#include <QTimeZone>
#include <QVariant>

#include <memory>

namespace sayloom::testing {

// A contact-graph view over the fixture archive, shown on the test display, with the page's
// messages recorded as they reach the native side.
class SocialGraphPageHarness {
public:
    // `computeNatively` false drops every computation of the view, so that the test alone decides
    // what the page shows (through `setData`).
    explicit SocialGraphPageHarness(bool computeNatively = true);
    ~SocialGraphPageHarness();

    ArchiveFixture archive;
    ContactGraphArchive graph{archive};
    SocialGraphSnapshot snapshot;
    std::unique_ptr<SocialGraphView> view;
    QList<QJsonObject> messages;
    QList<QUuid> opened;

    // The fixture's document for a filter at the fixture's fixed time, Moscow calendar.
    QJsonObject document(const SocialGraphAnalysis::Filter &filter = SocialGraphAnalysis::Filter::defaultFilter) const;
    // Runs a script in the page and gives its value.
    QVariant js(const QString &script);
    // Pushes a document into the page as the native side does and waits until the page has it.
    void setData(const QJsonObject &document);
    // Waits until the page has posted "ready".
    bool waitReady();
    // Waits until every message posted so far by the page has arrived; returns those of `type`
    // that arrived since `from`.
    QList<QJsonObject> messagesSince(qsizetype from, const QString &type);
    int indexOf(const QString &name) const;
    // Selects a person through the search field (typing the text, then Enter).
    void searchAndPick(const QString &text);
    QString text(const QString &selector);
    void saveGrab(const QString &name);

private:
    int m_markers = 0;
};

} // namespace sayloom::testing
