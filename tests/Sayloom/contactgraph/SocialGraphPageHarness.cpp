#include "SocialGraphPageHarness.h"

#include "TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sayloom::testing {

SocialGraphPageHarness::SocialGraphPageHarness(bool computeNatively)
    : snapshot(SocialGraphSnapshot::build(graph.meetings, graph.people, archive.context()))
{
    if (!computeNatively)
        SocialGraphView::setWorkerHook([](quint64, const SocialGraphAnalysis::Filter &) { return false; });
    view = std::make_unique<SocialGraphView>(snapshot, [this](const QUuid &id) { opened.append(id); });
    QObject::connect(view->bridge(), &SocialGraphBridge::messageReceived, view.get(),
                     [this](const QJsonValue &body) { messages.append(body.toObject()); });
    view->resize(1280, 860);
    view->show();
}

SocialGraphPageHarness::~SocialGraphPageHarness()
{
    view.reset();
    SocialGraphView::setWorkerHook({});
}

QJsonObject SocialGraphPageHarness::document(const SocialGraphAnalysis::Filter &filter) const
{
    const auto payload = snapshot.payload(filter, Date(ContactGraphArchive::now), QTimeZone("Europe/Moscow"));
    return payload ? payload->document : QJsonObject();
}

QVariant SocialGraphPageHarness::js(const QString &script)
{
    bool done = false;
    QVariant result;
    view->webView()->page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; })) << script.toStdString();
    return result;
}

bool SocialGraphPageHarness::waitReady()
{
    return waitUntil([&] {
        return std::any_of(messages.cbegin(), messages.cend(), [](const QJsonObject &m) { return m[u"type"_s] == u"ready"_s; });
    });
}

void SocialGraphPageHarness::setData(const QJsonObject &document)
{
    // The canvas takes the stage's size when the page first lays out; a document that arrives
    // earlier would be drawn on the default canvas.
    EXPECT_TRUE(waitUntil([&] {
        return js(u"(function () { var c = document.getElementById('canvas'), s = document.getElementById('stage');"
                  u" return s.clientWidth > 0 && c.width === Math.round(s.clientWidth * (window.devicePixelRatio || 1)); })()"_s)
            .toBool();
    }));
    const QString text = QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact));
    js(u"window.sl.setData("_s + text + u");"_s);
}

QList<QJsonObject> SocialGraphPageHarness::messagesSince(qsizetype from, const QString &type)
{
    // The channel keeps the page's order: once a marker posted now has arrived, so has everything
    // posted before it.
    const int marker = ++m_markers;
    js(u"window.slPost({type: 'marker', n: %1});"_s.arg(marker));
    EXPECT_TRUE(waitUntil([&] {
        return std::any_of(messages.cbegin(), messages.cend(),
                           [&](const QJsonObject &m) { return m[u"type"_s] == u"marker"_s && m[u"n"_s].toInt() == marker; });
    }));
    QList<QJsonObject> found;
    for (qsizetype i = from; i < messages.size(); ++i) {
        if (messages[i][u"type"_s] == type)
            found.append(messages[i]);
    }
    return found;
}

int SocialGraphPageHarness::indexOf(const QString &name) const
{
    for (int i = 0; i < snapshot.people.size(); ++i) {
        if (snapshot.people[i].name == name)
            return i;
    }
    return -1;
}

void SocialGraphPageHarness::searchAndPick(const QString &text)
{
    js(uR"(var s = document.getElementById('search'); s.value = %1; s.dispatchEvent(new Event('input'));
           s.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));)"_s
           .arg(QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)));
}

QString SocialGraphPageHarness::text(const QString &selector)
{
    return js(u"(function(){ var e = document.querySelector(%1); return e ? e.textContent : null; })()"_s
                  .arg(QString::fromUtf8(QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)))
        .toString();
}

void SocialGraphPageHarness::saveGrab(const QString &name)
{
    const QString folder = QStringLiteral(SAYLOOM_BINARY_DIR) + u"/test-output/contactgraph"_s;
    QDir().mkpath(folder);
    // Two animation frames after the last change the page has painted it.
    js(u"window.framesPainted = false; requestAnimationFrame(function () {"
       u" requestAnimationFrame(function () { window.framesPainted = true; }); }); 1"_s);
    waitUntil([&] { return js(u"window.framesPainted"_s).toBool(); });
    view->grab().save(folder + u"/"_s + name + u".png"_s);
}

} // namespace sayloom::testing
