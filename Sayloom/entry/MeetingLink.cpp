#include "MeetingLink.h"

#include "foundation/Log.h"
#include "foundation/UuidText.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

void logLink(const QString &message)
{
    // Written as "[Sayloom][link] …", like the launch lines.
    Log::write(u"Sayloom][link", message);
}

} // namespace

MeetingLinkHandler::MeetingLinkHandler(QObject *parent) : QObject(parent) {}

void MeetingLinkHandler::setMeetingOpener(MeetingOpener opener)
{
    m_opener = std::move(opener);
}

void MeetingLinkHandler::openLinks(const QList<QUrl> &urls)
{
    QList<QUrl> ours;
    for (const QUrl &url : urls) {
        if (isSayloomLink(url))
            ours.append(url);
    }
    if (ours.isEmpty())
        return;

    std::optional<QUuid> meetingId;
    for (const QUrl &url : ours) {
        if (const auto id = meetingIDFromAppLink(url))
            meetingId = id;
    }
    if (!meetingId) {
        logLink(u"ссылка не распознана: "_s + ours.last().toString());
        postAlert(u"Ссылка не распознана"_s, u"Sayloom открывает ссылки вида sayloom://meeting/<id встречи>."_s);
        return;
    }

    if (!m_opener) {
        // Nothing in this run can show a meeting yet (no archive window): the link is noted only.
        logLink(u"ссылка на встречу "_s + uuidText(*meetingId) + u" получена, но открыть её пока нечем"_s);
        return;
    }
    if (!m_opener(*meetingId)) {
        logLink(u"встреча "_s + uuidText(*meetingId) + u" не найдена"_s);
        postAlert(u"Встреча не найдена"_s,
                  u"Такой встречи нет в архиве: её удалили, или ссылка сделана на другом компьютере."_s);
        return;
    }
    logLink(u"открыта встреча "_s + uuidText(*meetingId));
}

void MeetingLinkHandler::postAlert(const QString &title, const QString &text)
{
    Q_EMIT alertPosted(title, text);
    QTimer::singleShot(0, this, [title, text] {
        QMessageBox alert(QMessageBox::Information, QString(), title, QMessageBox::NoButton);
        alert.setInformativeText(text);
        alert.addButton(u"OK"_s, QMessageBox::AcceptRole);
        alert.setObjectName(u"meetingLinkAlert"_s);
        alert.show();
        alert.raise();
        alert.activateWindow();
        alert.exec();
    });
}

} // namespace sayloom
