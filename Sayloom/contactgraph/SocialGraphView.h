#pragma once

#include "contactgraph/SocialGraphSnapshot.h"
#include "foundation/Cancellation.h"

#include <QJsonValue>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>

class QGraphicsOpacityEffect;
class QTimer;
class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace sayloom {

class SocialGraphWebPage;

// The object the page reaches as "sl" over the web channel: every message of the page arrives
// through `postMessage`.
class SocialGraphBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void postMessage(const QJsonValue &body) { Q_EMIT messageReceived(body); }

Q_SIGNALS:
    void messageReceived(const QJsonValue &body);
};

// The contact-graph page in a web view. It owns the snapshot, computes the page's document on a
// worker whenever the page asks for a filter (a newer request overtakes an older one), pushes it
// into the page, uncovers the page once it has drawn, opens a person's card on request and loads
// the page again after one crash of its render process.
class SocialGraphView : public QWidget {
    Q_OBJECT
public:
    using OpenPerson = std::function<void(const QUuid &)>;
    using WorkerHook = std::function<bool(quint64, const SocialGraphAnalysis::Filter &)>;

    SocialGraphView(SocialGraphSnapshot snapshot, OpenPerson onOpenPerson, QWidget *parent = nullptr);
    ~SocialGraphView() override;

    void setOnOpenPerson(OpenPerson onOpenPerson) { m_onOpenPerson = std::move(onOpenPerson); }
    const SocialGraphSnapshot &snapshot() const { return *m_snapshot; }

    // One message of the page, as it arrives over the channel.
    void handleMessage(const QJsonValue &body);

    QWebEngineView *webView() const { return m_webView; }
    SocialGraphBridge *bridge() const { return m_bridge; }
    bool isRevealed() const { return m_revealed; }
    int reloads() const { return m_reloads; }
    int pageLoads() const { return m_pageLoads; }
    quint64 generation() const { return m_generation; }

    // Tests: runs on the worker before each computation, given its generation and filter; false drops the
    // computation as if it had been overtaken.
    static void setWorkerHook(WorkerHook hook);

    // The page itself, as compiled into the program.
    static QString pageHtml();

Q_SIGNALS:
    // A computation ended: its document was pushed into the page, or it was dropped.
    void computationFinished(quint64 generation, bool pushed);
    void revealed();
    void navigationRefused(const QUrl &url);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void loadPage();
    void recompute(const SocialGraphAnalysis::Filter &filter);
    void finishComputation(quint64 generation, const std::optional<QByteArray> &text);
    void reveal();
    void coverPage();
    void applyTheme();
    void renderProcessTerminated();

    std::shared_ptr<const SocialGraphSnapshot> m_snapshot;
    OpenPerson m_onOpenPerson;
    QWebEngineProfile *m_profile = nullptr;
    SocialGraphWebPage *m_page = nullptr;
    QWebEngineView *m_webView = nullptr;
    QWebChannel *m_channel = nullptr;
    SocialGraphBridge *m_bridge = nullptr;
    QWidget *m_cover = nullptr;
    QGraphicsOpacityEffect *m_coverOpacity = nullptr;
    QTimer *m_revealFallback = nullptr;
    std::shared_ptr<CancellationSource> m_cancellation;
    quint64 m_generation = 0;
    bool m_revealed = false;
    int m_reloads = 0;
    int m_pageLoads = 0;
};

} // namespace sayloom
