#include "attachments/MaterialsSection.h"

#include "attachments/AttachmentRowModel.h"
#include "attachments/BusySpinner.h"
#include "attachments/MaterialsImport.h"
#include "attachments/NoteEditorSheet.h"
#include "interfacekit/KitStyle.h"
#include "interfacekit/SectionCard.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/SaveSignal.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

constexpr int inheritedShown = 5;
const QString assistantCaption = u"Ассистент читает материалы вместе с транскриптом — и по ним отвечает."_s;

QLabel *captionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(TextStyles::font(TextStyle::caption));
    label->setWordWrap(true);
    KitColors::setTextColor(label, KitColors::secondary(label->palette()));
    return label;
}

QToolButton *symbolButton(const QString &symbol, const QString &help, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(QIcon(Symbols::pixmap(symbol, KitColors::secondary(parent->palette()), 24)));
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setAutoRaise(true);
    return button;
}

// The empty zone of a project card: a dashed outline (5 on, 4 off) at 12 % of the text colour.
class DashedZone : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(KitColors::primary(palette(), 0.12), 1);
        pen.setDashPattern({5, 4});
        painter.setPen(pen);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

} // namespace

bool MaterialFiles::opensAsDocument(const QString &path)
{
    const QFileInfo info(path);
    return info.suffix().toLower() != u"desktop" && !info.isExecutable();
}

void MaterialFiles::reveal(const QString &path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
                                                       u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
    const QString folder = QFileInfo(path).path();
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher *finished) {
        if (finished->isError())
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        finished->deleteLater();
    });
}

void MaterialFiles::open(QWidget *parent, const Attachment &attachment)
{
    const auto path = attachment.fileURL();
    if (!path || !QFileInfo::exists(*path)) {
        MaterialAlerts::presentOn(parent, u"Не удалось открыть материал"_s,
                                  u"Файл «"_s + attachment.fileName() + u"» не найден на диске."_s);
        return;
    }
    if (opensAsDocument(*path))
        QDesktopServices::openUrl(QUrl::fromLocalFile(*path));
    else
        reveal(*path);
}

MaterialRow::MaterialRow(const Attachment &attachment, bool isInherited, QWidget *parent)
    : QWidget(parent), m_attachment(attachment), m_isInherited(isInherited)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 5, 8, 5);
    layout->setSpacing(10);
    auto *icon = new QLabel(this);
    icon->setPixmap(Symbols::pixmap(AttachmentRowModel::kindIcon(attachment), KitColors::secondary(palette()), 16));
    icon->setFixedSize(28, 28);
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new QLabel(attachment.name(), this);
    texts->addWidget(name);
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    m_summary = captionLabel(AttachmentRowModel::summary(attachment), this);
    m_summary->setWordWrap(false);
    line->addWidget(m_summary);
    if (isInherited)
        m_badges.append(captionLabel(AttachmentRowModel::inheritedBadgeText, this));
    if (const auto badge = AttachmentRowModel::statusBadge(attachment.extraction())) {
        QLabel *label = captionLabel(badge->text, this);
        if (badge->tone == AttachmentRowModel::BadgeTone::orange)
            KitColors::setTextColor(label, QColor(0xE0, 0x7B, 0x00));
        m_badges.append(label);
    }
    for (QLabel *badge : m_badges) {
        badge->setWordWrap(false);
        line->addWidget(badge);
    }
    line->addStretch();
    texts->addLayout(line);
    layout->addLayout(texts, 1);
    m_openButton = symbolButton(u"arrow.up.forward.app"_s, AttachmentRowModel::openTooltip, this);
    connect(m_openButton, &QToolButton::clicked, this, &MaterialRow::openRequested);
    m_openButton->hide();
    layout->addWidget(m_openButton);
    auto *menuButton = symbolButton(u"ellipsis"_s, AttachmentRowModel::menuTooltip, this);
    connect(menuButton, &QToolButton::clicked, this,
            [this, menuButton] { runMenu(menuButton->mapToGlobal(QPoint(0, menuButton->height()))); });
    m_menuFade = new QGraphicsOpacityEffect(menuButton);
    m_menuFade->setOpacity(0.25);
    menuButton->setGraphicsEffect(m_menuFade);
    layout->addWidget(menuButton);
    setAccessibleName(AttachmentRowModel::accessibilityLabel(attachment, isInherited));
    if (isInherited)
        setToolTip(AttachmentRowModel::inheritedTooltip);
}

bool MaterialRow::showsOpenButton() const
{
    return !m_openButton->isHidden();
}

double MaterialRow::menuOpacity() const
{
    return m_menuFade->opacity();
}

void MaterialRow::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    m_openButton->setVisible(hovering);
    m_menuFade->setOpacity(hovering ? 1.0 : 0.25);
    update();
}

void MaterialRow::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void MaterialRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void MaterialRow::paintEvent(QPaintEvent *)
{
    if (m_hovering)
        paintPanel(this, 8, KitColors::primary(palette(), 0.05), std::nullopt);
}

QString MaterialRow::summaryText() const
{
    return m_summary->text();
}

QStringList MaterialRow::badgeTexts() const
{
    QStringList texts;
    for (const QLabel *badge : m_badges)
        texts.append(badge->text());
    return texts;
}

QStringList MaterialRow::menuTitles() const
{
    QStringList titles;
    for (const auto &item : AttachmentRowModel::menuItems(m_attachment, m_isInherited))
        titles.append(item.title);
    return titles;
}

void MaterialRow::runMenu(const QPoint &globalPosition)
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto &item : AttachmentRowModel::menuItems(m_attachment, m_isInherited)) {
        if (item.dividerBefore)
            menu->addSeparator();
        QAction *action = menu->addAction(item.title);
        connect(action, &QAction::triggered, this, [this, kind = item.action] {
            switch (kind) {
            case AttachmentRowModel::Action::open:
                Q_EMIT openRequested();
                break;
            case AttachmentRowModel::Action::reveal:
                Q_EMIT revealRequested();
                break;
            case AttachmentRowModel::Action::edit:
                Q_EMIT editRequested();
                break;
            case AttachmentRowModel::Action::rename:
                Q_EMIT renameRequested();
                break;
            case AttachmentRowModel::Action::remove:
                Q_EMIT removeRequested();
                break;
            }
        });
    }
    menu->popup(globalPosition);
}

void MaterialRow::mouseDoubleClickEvent(QMouseEvent *)
{
    Q_EMIT openRequested();
}

void MaterialRow::contextMenuEvent(QContextMenuEvent *event)
{
    runMenu(event->globalPos());
}

MaterialsSection::MaterialsSection(AttachmentStore::Owner owner, ModelContext *context, bool collapsesWhenEmpty,
                                   QWidget *parent)
    : QWidget(parent), m_owner(std::move(owner)), m_context(context), m_collapsesWhenEmpty(collapsesWhenEmpty),
      m_highlight(new QVariantAnimation(this))
{
    setAcceptDrops(!collapsesWhenEmpty);
    m_highlight->setDuration(120);
    m_highlight->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_highlight, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_highlightOpacity = value.toDouble();
        update();
    });
    // Imports start and end (spinner, new materials); notes, renames, deletions and new text
    // arrive as saves.
    connect(&AttachmentImportActivity::shared(), &AttachmentImportActivity::changed, this, &MaterialsSection::scheduleReload);
    connect(&m_context->container(), &ModelContainer::didSave, this, [this](const SaveNotice &notice) {
        if (SaveSignal::touches(u"Attachment"_s, SaveSignal::summary(notice.userInfo)))
            scheduleReload();
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    reload();
}

void MaterialsSection::setInherited(const QList<ProjectMaterialGroup> &groups)
{
    m_inherited = groups;
    scheduleReload();
}

void MaterialsSection::scheduleReload()
{
    if (m_reloadScheduled)
        return;
    m_reloadScheduled = true;
    QMetaObject::invokeMethod(this, [this] {
        if (m_reloadScheduled)
            reload();
    }, Qt::QueuedConnection);
}

void MaterialsSection::reload()
{
    m_reloadScheduled = false;
    delete m_body;
    m_ownRows.clear();
    m_inheritedRows.clear();
    m_inheritedCaptions.clear();
    m_emptyZoneButtons.clear();
    m_emptyZone = nullptr;
    m_spinner = nullptr;
    m_addButtons = false;
    m_body = new QWidget(this);
    static_cast<QVBoxLayout *>(layout())->addWidget(m_body);
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(12);

    const QList<Attachment> own = AttachmentStore::attachmentsOf(m_owner);
    const bool importing = AttachmentImportActivity::shared().isImporting(AttachmentImport::ownerID(m_owner));
    auto *header = new QHBoxLayout;
    header->setSpacing(9);
    header->addWidget(new SectionHeader(u"paperclip"_s, u"Материалы"_s, KitColors::brandTeal(palette()), m_body));
    m_count = new QLabel(own.isEmpty() ? QString() : QString::number(own.size()), m_body);
    m_count->setFont(TextStyles::font(TextStyle::title3));
    KitColors::setTextColor(m_count, KitColors::secondary(palette()));
    m_count->setVisible(!own.isEmpty());
    header->addWidget(m_count);
    header->addStretch();
    if (importing) {
        m_spinner = new BusySpinner(16, m_body);
        m_spinner->setToolTip(u"Копирую файл в архив"_s);
        header->addWidget(m_spinner);
    } else if (!own.isEmpty() || m_collapsesWhenEmpty) {
        m_addButtons = true;
        auto *note = symbolButton(u"square.and.pencil"_s, u"Новая заметка"_s, m_body);
        connect(note, &QToolButton::clicked, this, [this] { Q_EMIT noteEditorRequested(NoteEditorRequest::newNote(m_owner)); });
        header->addWidget(note);
        auto *file = symbolButton(u"doc.badge.plus"_s, u"Добавить файл…"_s, m_body);
        connect(file, &QToolButton::clicked, this, [this] { AttachmentImport::pickFiles(this, m_owner, m_context); });
        header->addWidget(file);
    }
    body->addLayout(header);

    if (!own.isEmpty()) {
        auto *rows = new QVBoxLayout;
        rows->setSpacing(2);
        for (const Attachment &attachment : own)
            addRow(rows, attachment, false);
        body->addLayout(rows);
        body->addWidget(captionLabel(assistantCaption, m_body));
    } else if (!m_collapsesWhenEmpty) {
        m_emptyZone = new DashedZone(m_body);
        auto *zone = new QHBoxLayout(m_emptyZone);
        zone->setContentsMargins(10, 10, 10, 10);
        zone->setSpacing(10);
        auto *tray = new QLabel(m_emptyZone);
        tray->setPixmap(Symbols::pixmap(u"tray.and.arrow.down"_s, KitColors::secondary(palette()), 16));
        tray->setFixedSize(28, 28);
        tray->setAlignment(Qt::AlignCenter);
        zone->addWidget(tray);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *prompt = new QLabel(u"Перетащите файлы сюда — презентацию, таблицу, PDF или документ"_s, m_emptyZone);
        prompt->setFont(TextStyles::font(TextStyle::callout));
        prompt->setWordWrap(true);
        texts->addWidget(prompt);
        texts->addWidget(captionLabel(assistantCaption, m_emptyZone));
        zone->addLayout(texts, 1);
        zone->addSpacing(8);
        auto *write = new QPushButton(u"Написать заметку…"_s, m_emptyZone);
        write->setToolTip(u"Написать заметку прямо здесь — она сохранится файлом Markdown"_s);
        connect(write, &QPushButton::clicked, this, [this] { Q_EMIT noteEditorRequested(NoteEditorRequest::newNote(m_owner)); });
        zone->addWidget(write);
        auto *choose = new QPushButton(u"Выбрать файл…"_s, m_emptyZone);
        choose->setToolTip(u"Выбрать файл на диске — копия ляжет в архив Sayloom"_s);
        connect(choose, &QPushButton::clicked, this, [this] { AttachmentImport::pickFiles(this, m_owner, m_context); });
        zone->addWidget(choose);
        for (QPushButton *button : {write, choose}) {
            button->setEnabled(!importing);
            m_emptyZoneButtons.append(button);
        }
        body->addWidget(m_emptyZone);
    }

    if (!m_inherited.isEmpty()) {
        auto *divider = new QFrame(m_body);
        divider->setFrameShape(QFrame::HLine);
        divider->setFixedHeight(1);
        divider->setStyleSheet(u"background: %1; border: none;"_s.arg(KitColors::primary(palette(), 0.1 * 0.5).name(QColor::HexArgb)));
        body->addWidget(divider);
    }
    for (const ProjectMaterialGroup &group : m_inherited) {
        const QString caption = u"Из проекта «"_s + group.projectName + u'»';
        m_inheritedCaptions.append(caption);
        body->addWidget(captionLabel(caption, m_body));
        auto *rows = new QVBoxLayout;
        rows->setSpacing(2);
        for (qsizetype i = 0; i < std::min<qsizetype>(group.items.size(), inheritedShown); ++i) {
            if (group.items[i].isLive())
                addRow(rows, group.items[i], true);
        }
        body->addLayout(rows);
        if (group.items.size() > inheritedShown) {
            const QString more = u"…и ещё "_s + QString::number(group.items.size() - inheritedShown) + u" — в карточке проекта"_s;
            m_inheritedCaptions.append(more);
            QLabel *moreLabel = captionLabel(more, m_body);
            moreLabel->setContentsMargins(8, 0, 0, 0);
            body->addWidget(moreLabel);
        }
    }
    if (isVisible())
        refreshTexts(own);
}

MaterialRow *MaterialsSection::addRow(QVBoxLayout *layout, const Attachment &attachment, bool isInherited)
{
    auto *row = new MaterialRow(attachment, isInherited, m_body);
    layout->addWidget(row);
    (isInherited ? m_inheritedRows : m_ownRows).append(row);
    connect(row, &MaterialRow::openRequested, this, [this, attachment] { MaterialFiles::open(this, attachment); });
    connect(row, &MaterialRow::revealRequested, this, [attachment] {
        if (const auto path = attachment.fileURL())
            MaterialFiles::reveal(*path);
    });
    if (isInherited)
        return row;
    connect(row, &MaterialRow::editRequested, this, [this, attachment] {
        if (const auto request = NoteEditorSheet::editRequest(this, attachment, m_owner))
            Q_EMIT noteEditorRequested(*request);
    });
    connect(row, &MaterialRow::renameRequested, this, [this, attachment] {
        auto *dialog = new QInputDialog(this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(u"Переименовать материал"_s);
        dialog->setLabelText(u"Название"_s);
        dialog->setTextValue(attachment.name());
        dialog->setOkButtonText(u"Сохранить"_s);
        dialog->setCancelButtonText(u"Отмена"_s);
        dialog->setWindowModality(Qt::WindowModal);
        connect(dialog, &QInputDialog::textValueSelected, this,
                [this, attachment](const QString &name) { renameMaterial(attachment, name); });
        dialog->open();
    });
    connect(row, &MaterialRow::removeRequested, this, [this, attachment] {
        AttachmentStore::remove(attachment, *m_context);
        scheduleReload();
    });
    return row;
}

void MaterialsSection::renameMaterial(const Attachment &attachment, const QString &name)
{
    try {
        AttachmentStore::rename(attachment, name, *m_context);
    } catch (const std::exception &) {
        showAlert(u"Не удалось переименовать материал"_s, describeException(std::current_exception()));
    }
    scheduleReload();
}

void MaterialsSection::showAlert(const QString &title, const QString &text)
{
    MaterialAlerts::presentOn(this, title, text);
}

QString MaterialsSection::countText() const
{
    return m_count->text();
}

bool MaterialsSection::showsEmptyZone() const
{
    return m_emptyZone != nullptr;
}

QStringList MaterialsSection::inheritedCaptions() const
{
    return m_inheritedCaptions;
}

namespace {

QCoro::Task<> takeTextsAgain(QPointer<MaterialsSection> section, QList<Attachment> materials, ModelContext *context,
                             int generation, const int *currentGeneration, int *finished)
{
    for (const Attachment &material : materials) {
        if (!section || *currentGeneration != generation)
            co_return;
        co_await AttachmentStore::refreshText(material, context);
    }
    if (section && *currentGeneration == generation)
        ++*finished;
}

QList<QUuid> idsOf(const QList<Attachment> &materials)
{
    QList<QUuid> ids;
    for (const Attachment &material : materials)
        ids.append(material.id());
    return ids;
}

} // namespace

void MaterialsSection::refreshTexts(const QList<Attachment> &own)
{
    const QList<QUuid> ids = idsOf(own);
    if (m_refreshedIDs == ids)
        return;
    m_refreshedIDs = ids;
    // A new generation stops the walk of the previous list at its next material.
    const int generation = ++m_refreshGeneration;
    takeTextsAgain(QPointer<MaterialsSection>(this), own, m_context, generation, &m_refreshGeneration,
                   &m_textRefreshesFinished);
}

void MaterialsSection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_refreshedIDs.reset();
    refreshTexts(AttachmentStore::attachmentsOf(m_owner));
}

void MaterialsSection::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    ++m_refreshGeneration;
    m_refreshedIDs.reset();
}

void MaterialsSection::setDropTargeted(bool targeted)
{
    if (targeted == m_dropTargeted)
        return;
    m_dropTargeted = targeted;
    m_highlight->stop();
    m_highlight->setStartValue(m_highlightOpacity);
    m_highlight->setEndValue(targeted ? 1.0 : 0.0);
    m_highlight->start();
}

void MaterialsSection::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    setDropTargeted(true);
}

void MaterialsSection::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MaterialsSection::dragLeaveEvent(QDragLeaveEvent *)
{
    setDropTargeted(false);
}

void MaterialsSection::dropEvent(QDropEvent *event)
{
    setDropTargeted(false);
    event->acceptProposedAction();
    AttachmentImport::importDropped(event->mimeData(), m_owner, m_context);
}

void MaterialsSection::paintEvent(QPaintEvent *)
{
    if (m_highlightOpacity <= 0)
        return;
    const QColor teal = KitColors::brandTeal(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_highlightOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitColors::withOpacity(teal, 0.12));
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
    // The 2-pixel border lies inside the edge.
    painter.setPen(QPen(teal, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
}

} // namespace sayloom
