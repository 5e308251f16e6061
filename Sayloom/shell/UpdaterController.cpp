#include "shell/UpdaterController.h"

#include "entry/ProgramInfo.h"
#include "foundation/Log.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPushButton>
#include <QVersionNumber>

#include <QCoroNetworkReply>

using namespace Qt::StringLiterals;

#ifndef SAYLOOM_UPDATE_FEED
#define SAYLOOM_UPDATE_FEED ""
#endif

namespace sayloom {

namespace {
constexpr qint64 feedSizeLimit = 64 * 1024;
constexpr int feedTimeoutMs = 30'000;
} // namespace

QString UpdaterController::buildFeedAddress()
{
    return QStringLiteral(SAYLOOM_UPDATE_FEED);
}

std::optional<QString> UpdaterController::addressProblem(const QUrl &address)
{
    if (!address.isValid() || address.host().isEmpty())
        return u"Адрес обновлений неверен."_s;
    const QString scheme = address.scheme().toLower();
    if (scheme == u"https"_s)
        return std::nullopt;
    if (scheme == u"http"_s) {
        const QString host = address.host();
        if (host == u"localhost"_s || QHostAddress(host).isLoopback())
            return std::nullopt;
    }
    return u"Адрес обновлений должен начинаться с https://."_s;
}

UpdaterController::UpdaterController(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    if (m_options.currentVersion.isEmpty())
        m_options.currentVersion = ProgramInfo::version();
    m_timer.setInterval(m_options.interval);
    connect(&m_timer, &QTimer::timeout, this, [this] { check(CheckKind::scheduled); });
    if (m_options.schedule && !m_options.feedAddress.isEmpty())
        m_timer.start();
}

std::optional<UpdaterRefusal> UpdaterController::mayPerformCheck(CheckKind kind) const
{
    if (kind == CheckKind::scheduled && isRecording && isRecording())
        return UpdaterRefusal{u"Sayloom.Updater"_s, 1, u"Обновление отложено: идёт запись звонка."_s};
    return std::nullopt;
}

void UpdaterController::checkForUpdates()
{
    check(CheckKind::userInitiated);
}

QCoro::Task<UpdateCheckResult> UpdaterController::check(CheckKind kind)
{
    QPointer<UpdaterController> self(this);
    UpdateCheckResult result;
    if (const auto refusal = mayPerformCheck(kind)) {
        Log::write(u"Updater", QString(refusal->message + u" ("_s + refusal->domain + u' ' + QString::number(refusal->code) + u')'));
        result.kind = UpdateCheckResult::Kind::refused;
        result.message = refusal->message;
    } else if (m_options.feedAddress.isEmpty()) {
        result.kind = UpdateCheckResult::Kind::notConfigured;
        result.message = u"В этой сборке Sayloom проверка обновлений не настроена."_s;
    } else {
        result = co_await fetch();
        if (!self)
            co_return result;
    }
    present(result, kind);
    Q_EMIT checkFinished(result);
    co_return result;
}

QCoro::Task<UpdateCheckResult> UpdaterController::fetch()
{
    UpdateCheckResult result;
    const QUrl feed(m_options.feedAddress);
    if (const auto problem = addressProblem(feed)) {
        result.message = *problem;
        co_return result;
    }
    QNetworkRequest request(feed);
    request.setTransferTimeout(feedTimeoutMs);
    // Never follow a redirect away from a safe address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network.get(request);
    co_await qCoro(reply).waitForFinished();
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        result.message = u"Не удалось проверить обновления: "_s + reply->errorString() + u'.';
        co_return result;
    }
    const QByteArray body = reply->read(feedSizeLimit + 1);
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QVersionNumber offered = QVersionNumber::fromString(object.value(u"version"_s).toString());
    const QUrl page(object.value(u"page"_s).toString());
    if (body.size() > feedSizeLimit || offered.isNull()) {
        result.message = u"Не удалось проверить обновления: сервер ответил не тем, что ожидалось."_s;
        co_return result;
    }
    if (QVersionNumber::compare(offered, QVersionNumber::fromString(m_options.currentVersion)) <= 0) {
        result.kind = UpdateCheckResult::Kind::upToDate;
        result.version = m_options.currentVersion;
        result.message = u"У вас последняя версия Sayloom ("_s + m_options.currentVersion + u")."_s;
        co_return result;
    }
    result.kind = UpdateCheckResult::Kind::newer;
    result.version = offered.toString();
    // A page that is not a safe address is not offered to be opened.
    if (!addressProblem(page))
        result.page = page;
    result.message = u"Доступна новая версия Sayloom "_s + result.version + u" (у вас "_s + m_options.currentVersion + u")."_s;
    co_return result;
}

void UpdaterController::present(const UpdateCheckResult &result, CheckKind kind)
{
    // A scheduled check speaks only when there is something new.
    if (kind == CheckKind::scheduled && result.kind != UpdateCheckResult::Kind::newer) {
        if (result.kind == UpdateCheckResult::Kind::failed)
            Log::write(u"Updater", result.message);
        return;
    }
    if (m_options.present) {
        m_options.present(result, kind);
        return;
    }
    QMessageBox alert(result.kind == UpdateCheckResult::Kind::failed ? QMessageBox::Warning : QMessageBox::Information,
                      u"Sayloom"_s, u"Обновления Sayloom"_s);
    alert.setObjectName(u"updateAlert"_s);
    alert.setInformativeText(result.message);
    QPushButton *open = nullptr;
    if (result.kind == UpdateCheckResult::Kind::newer && result.page.isValid())
        open = alert.addButton(u"Открыть страницу выпуска"_s, QMessageBox::AcceptRole);
    alert.addButton(u"OK"_s, QMessageBox::RejectRole);
    alert.show();
    alert.raise();
    alert.activateWindow();
    alert.exec();
    if (open && alert.clickedButton() == open)
        QDesktopServices::openUrl(result.page);
}

} // namespace sayloom
