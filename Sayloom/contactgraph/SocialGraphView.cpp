#include "contactgraph/SocialGraphView.h"

#include "foundation/Log.h"

#include <QApplication>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QJsonObject>
#include <QMutex>
#include <QPalette>
#include <QPropertyAnimation>
#include <QThreadPool>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

constexpr int revealFallbackMilliseconds = 2000;
constexpr int revealFadeMilliseconds = 150;

QMutex hookMutex;
SocialGraphView::WorkerHook &workerHook()
{
    static SocialGraphView::WorkerHook hook;
    return hook;
}

// Gives the page one posting function, `window.slPost`: messages wait in a queue until the channel
// to the native side is up, then go out in order.
const QString bridgeShim = uR"JS(
(function () {
  'use strict';
  var queue = [];
  var target = null;
  function flush() { while (target && queue.length) target.postMessage(queue.shift()); }
  Object.defineProperty(window, 'slPost', { value: function (message) { queue.push(message); flush(); } });
  function connect() {
    if (!window.qt || !window.qt.webChannelTransport) return false;
    new QWebChannel(window.qt.webChannelTransport, function (channel) { target = channel.objects.sl; flush(); });
    return true;
  }
  if (!connect()) document.addEventListener('DOMContentLoaded', connect);
})();
)JS"_s;

// A whole number from a page message; anything else (missing, fractional, text) is none.
std::optional<qint64> integerField(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(number);
}

QWebEngineScript documentScript(const QString &name, const QString &source)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

} // namespace

// Loads only what the view itself asks for: the page and its one reload after a crash. Links,
// forms, history moves and any other address are refused.
class SocialGraphWebPage : public QWebEnginePage {
public:
    SocialGraphWebPage(QWebEngineProfile *profile, SocialGraphView *view) : QWebEnginePage(profile, view), m_view(view) {}

    void permitOneLoad() { m_permitted = true; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (isMainFrame && m_permitted && type == NavigationTypeTyped) {
            m_permitted = false;
            return true;
        }
        Q_EMIT m_view->navigationRefused(url);
        return false;
    }

private:
    SocialGraphView *m_view;
    bool m_permitted = false;
};

void SocialGraphView::setWorkerHook(WorkerHook hook)
{
    QMutexLocker lock(&hookMutex);
    workerHook() = std::move(hook);
}

QString SocialGraphView::pageHtml()
{
    QFile file(u":/contactgraph/SocialGraphPage.html"_s);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

SocialGraphView::SocialGraphView(SocialGraphSnapshot snapshot, OpenPerson onOpenPerson, QWidget *parent)
    : QWidget(parent), m_snapshot(std::make_shared<const SocialGraphSnapshot>(std::move(snapshot))),
      m_onOpenPerson(std::move(onOpenPerson))
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    // Off the record: the page keeps no cookies, caches or storage on disk.
    m_profile = new QWebEngineProfile(this);
    m_page = new SocialGraphWebPage(m_profile, this);
    m_page->setBackgroundColor(palette().color(QPalette::Window));
    m_page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    m_page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);

    QFile channelScript(u":/qtwebchannel/qwebchannel.js"_s);
    QString channelSource;
    if (channelScript.open(QIODevice::ReadOnly))
        channelSource = QString::fromUtf8(channelScript.readAll());
    else
        Log::write(u"SocialGraphView", u"web channel script missing");
    m_page->scripts().insert(documentScript(u"qwebchannel"_s, channelSource));
    m_page->scripts().insert(documentScript(u"sl-bridge"_s, bridgeShim));

    m_bridge = new SocialGraphBridge(this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(u"sl"_s, m_bridge);
    m_page->setWebChannel(m_channel);
    connect(m_bridge, &SocialGraphBridge::messageReceived, this, &SocialGraphView::handleMessage);

    m_webView = new QWebEngineView(this);
    m_webView->setPage(m_page);
    m_webView->setContextMenuPolicy(Qt::NoContextMenu);

    // The cover hides the page in the window colour until it has drawn, then fades away.
    m_cover = new QWidget(this);
    m_cover->setAutoFillBackground(true);
    m_cover->setBackgroundRole(QPalette::Window);
    m_coverOpacity = new QGraphicsOpacityEffect(m_cover);
    m_coverOpacity->setOpacity(1.0);
    m_cover->setGraphicsEffect(m_coverOpacity);

    m_revealFallback = new QTimer(this);
    m_revealFallback->setSingleShot(true);
    m_revealFallback->setInterval(revealFallbackMilliseconds);
    connect(m_revealFallback, &QTimer::timeout, this, &SocialGraphView::reveal);

    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool) {
        applyTheme();
        m_webView->setFocus(Qt::OtherFocusReason);
        m_revealFallback->start();
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, [this] { renderProcessTerminated(); });

    loadPage();
}

SocialGraphView::~SocialGraphView()
{
    if (m_cancellation)
        m_cancellation->cancel();
    // The page must go before its profile.
    m_webView->setPage(nullptr);
    delete m_page;
    m_page = nullptr;
}

void SocialGraphView::loadPage()
{
    ++m_pageLoads;
    m_page->permitOneLoad();
    m_page->setHtml(pageHtml(), QUrl());
}

void SocialGraphView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_webView->setGeometry(rect());
    m_cover->setGeometry(rect());
}

void SocialGraphView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (m_page && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)) {
        m_page->setBackgroundColor(palette().color(QPalette::Window));
        applyTheme();
    }
}

void SocialGraphView::applyTheme()
{
    // The page's dark colours follow the application's palette, not the engine's own scheme query.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    m_page->runJavaScript(u"document.documentElement.classList.toggle('dark', %1);"_s.arg(dark ? u"true"_s : u"false"_s));
}

void SocialGraphView::handleMessage(const QJsonValue &body)
{
    if (!body.isObject())
        return;
    const QJsonObject message = body.toObject();
    const QJsonValue type = message.value(u"type"_s);
    if (!type.isString())
        return;
    const QString kind = type.toString();
    if (kind == u"ready") {
        recompute(SocialGraphAnalysis::Filter::defaultFilter);
    } else if (kind == u"filters") {
        recompute(SocialGraphAnalysis::Filter::fromChoices(
            integerField(message, u"period"_s).value_or(0), integerField(message, u"maxSize"_s).value_or(0),
            message.value(u"weight"_s).toString(), integerField(message, u"trendDays"_s).value_or(0)));
    } else if (kind == u"openPerson") {
        const std::optional<qint64> index = integerField(message, u"index"_s);
        if (!index || *index < 0 || *index >= m_snapshot->people.size())
            return;
        if (m_onOpenPerson)
            m_onOpenPerson(m_snapshot->people[*index].id);
    } else if (kind == u"rendered") {
        reveal();
    }
}

void SocialGraphView::recompute(const SocialGraphAnalysis::Filter &filter)
{
    if (m_cancellation)
        m_cancellation->cancel();
    m_cancellation = std::make_shared<CancellationSource>();
    const quint64 generation = ++m_generation;
    QPointer<SocialGraphView> self(this);
    auto cancellation = m_cancellation;
    auto snapshot = m_snapshot;   // plain values only: the store is never touched off the main thread
    QThreadPool::globalInstance()->start([self, cancellation, snapshot, filter, generation] {
        std::optional<QByteArray> text;
        try {
            SocialGraphView::WorkerHook hook;
            {
                QMutexLocker lock(&hookMutex);
                hook = workerHook();
            }
            const CancellationToken token = cancellation->token();
            const Date now = Date::now();
            std::optional<SocialGraphSnapshot::Payload> payload;
            if (!hook || hook(generation, filter))
                payload = snapshot->payload(filter, now, QTimeZone(), token);
            if (payload && !token.isCancelled()) {
                text = SocialGraphSnapshot::encode(*payload);
                if (!text)
                    Log::write(u"SocialGraphView", u"payload holds a value that is not finite; nothing sent");
            }
        } catch (const std::exception &error) {
            Log::write(u"SocialGraphView", u"payload failed: %1"_s.arg(QString::fromUtf8(error.what())));
        }
        QMetaObject::invokeMethod(
            qApp, [self, generation, text] {
                if (self)
                    self->finishComputation(generation, text);
            },
            Qt::QueuedConnection);
    });
}

void SocialGraphView::finishComputation(quint64 generation, const std::optional<QByteArray> &text)
{
    const bool current = generation == m_generation && text.has_value();
    if (current)
        m_page->runJavaScript(u"window.sl.setData("_s + QString::fromUtf8(*text) + u");"_s);
    Q_EMIT computationFinished(generation, current);
}

void SocialGraphView::reveal()
{
    if (m_revealed)
        return;
    m_revealed = true;
    m_revealFallback->stop();
    auto *fade = new QPropertyAnimation(m_coverOpacity, "opacity", this);
    fade->setDuration(revealFadeMilliseconds);
    fade->setStartValue(m_coverOpacity->opacity());
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, m_cover, &QWidget::hide);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    Q_EMIT revealed();
}

void SocialGraphView::coverPage()
{
    m_coverOpacity->setOpacity(1.0);
    m_cover->show();
    m_cover->raise();
}

void SocialGraphView::renderProcessTerminated()
{
    if (m_reloads >= 1)
        return;
    ++m_reloads;
    m_revealed = false;
    m_revealFallback->stop();
    coverPage();
    loadPage();
}

} // namespace sayloom
