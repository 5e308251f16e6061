#include "attachments/MaterialsImport.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace sayloom {

AttachmentImportActivity &AttachmentImportActivity::shared()
{
    static AttachmentImportActivity *activity = new AttachmentImportActivity;
    return *activity;
}

void AttachmentImportActivity::begin(const QUuid &ownerID)
{
    ++m_running[ownerID];
    Q_EMIT changed();
}

void AttachmentImportActivity::end(const QUuid &ownerID)
{
    const int remaining = m_running.value(ownerID) - 1;
    if (remaining < 1)
        m_running.remove(ownerID);
    else
        m_running[ownerID] = remaining;
    Q_EMIT changed();
}

namespace {

struct HeldAlert {
    QString title;
    QString text;
};

QList<HeldAlert> &heldAlerts()
{
    static QList<HeldAlert> alerts;
    return alerts;
}

QMetaObject::Connection &focusWatch()
{
    static QMetaObject::Connection connection;
    return connection;
}

// A sheet: a dialog shown window-modal over the window of its parent.
bool isSheet(const QWidget *window)
{
    return window->parentWidget() != nullptr && window->windowModality() == Qt::WindowModal;
}

bool hasSheet(const QWidget *window)
{
    for (const QWidget *other : QApplication::topLevelWidgets()) {
        if (other != window && other->isVisible() && isSheet(other) && other->parentWidget()->window() == window)
            return true;
    }
    return false;
}

// A window an alert can sit on: shown, with a title bar, at the normal level, and neither a panel
// (tool window), a popup nor a sheet itself.
bool canHoldAlerts(const QWidget *window)
{
    if (!window->isWindow() || !window->isVisible() || isSheet(window))
        return false;
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog)
        return false;
    return !(window->windowFlags() & (Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint));
}

// The application's main window when it can hold alerts; else, of the windows that can, the
// active one first, the first without a sheet on it, or the first of them when all have one.
QWidget *alertWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (qobject_cast<QMainWindow *>(window) && canHoldAlerts(window))
            return window;
    }
    QWidgetList candidates;
    if (QWidget *active = QApplication::activeWindow(); active && canHoldAlerts(active))
        candidates.append(active);
    for (QWidget *window : windows) {
        if (canHoldAlerts(window) && !candidates.contains(window))
            candidates.append(window);
    }
    for (QWidget *window : candidates) {
        if (!hasSheet(window))
            return window;
    }
    return candidates.value(0, nullptr);
}

void showOn(QWidget *window, const HeldAlert &alert)
{
    MaterialAlerts::presentOn(window, alert.title, alert.text);
}

void flushHeld()
{
    QWidget *window = alertWindow();
    if (!window || heldAlerts().isEmpty())
        return;
    QObject::disconnect(focusWatch());
    focusWatch() = {};
    const QList<HeldAlert> alerts = std::exchange(heldAlerts(), {});
    for (const HeldAlert &alert : alerts)
        showOn(window, alert);
}

QCoro::Task<> runBatch(QStringList paths, AttachmentStore::Owner owner, ModelContext *context, QUuid id)
{
    for (const QString &path : paths) {
        try {
            co_await AttachmentStore::addFile(path, std::nullopt, owner, context);
        } catch (const std::exception &) {
            MaterialAlerts::present(u"Не удалось приложить «"_s + QFileInfo(path).fileName() + u'»',
                                    describeException(std::current_exception()));
        }
    }
    AttachmentImportActivity::shared().end(id);
}

} // namespace

void MaterialAlerts::present(const QString &title, const QString &text)
{
    const HeldAlert alert{title, text};
    if (QWidget *window = alertWindow()) {
        showOn(window, alert);
        return;
    }
    heldAlerts().append(alert);
    if (!focusWatch())
        focusWatch() = QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [] { flushHeld(); },
                                        Qt::QueuedConnection);
}

void MaterialAlerts::presentOn(QWidget *parent, const QString &title, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

qsizetype MaterialAlerts::heldCount()
{
    return heldAlerts().size();
}

QUuid AttachmentImport::ownerID(const AttachmentStore::Owner &owner)
{
    return std::visit([](const auto &record) { return record.id(); }, owner);
}

void AttachmentImport::importFiles(const QStringList &paths, AttachmentStore::Owner owner, ModelContext *context)
{
    QStringList files;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (info.exists() && !info.isDir())
            files.append(path);
    }
    if (files.isEmpty())
        return;
    const QUuid id = ownerID(owner);
    AttachmentImportActivity::shared().begin(id);
    runBatch(files, owner, context, id);
}

QStringList AttachmentImport::droppedFiles(const QMimeData *data)
{
    QStringList paths;
    if (!data)
        return paths;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

void AttachmentImport::importDropped(const QMimeData *data, AttachmentStore::Owner owner, ModelContext *context)
{
    importFiles(droppedFiles(data), std::move(owner), context);
}

void AttachmentImport::pickFiles(QWidget *parent, AttachmentStore::Owner owner, ModelContext *context)
{
    auto *dialog = new QFileDialog(parent, u"Выберите файлы — они скопируются в архив Sayloom и станут контекстом для ассистента."_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setLabelText(QFileDialog::Accept, u"Приложить"_s);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [owner, context](const QStringList &files) { importFiles(files, owner, context); });
    dialog->open();
}

} // namespace sayloom
