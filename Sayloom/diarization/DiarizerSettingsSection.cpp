#include "DiarizerSettingsSection.h"

#include "appstate/AppState.h"
#include "models/BackgroundWork.h"
#include "settings/AppSettings.h"
#include "settings/SettingEnumerations.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoroTask>

namespace sayloom {
namespace {

using namespace DiarizerSettingsTexts;

// Caption font, secondary colour.
void makeCaption(QLabel *label, bool secondary)
{
    QFont font = label->font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    else
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * 0.85)));
    label->setFont(font);
    label->setWordWrap(true);
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        label->setPalette(palette);
    }
}

QCoro::Task<> measureInto(QPointer<DiarizerSettingsSection> section, QString folder,
                          std::function<void(DiarizerSettingsSection &, const DiskState &)> apply)
{
    auto work = [folder] { return measureModelFolder(folder); };
    const DiskState state = co_await runInBackground(work);
    if (section)
        apply(*section, state);
}

} // namespace

DiarizerSettingsSection::DiarizerSettingsSection(QWidget *parent)
    : DiarizerSettingsSection(DiarizerModelFetch::shared(), &DiarizerSettingsSection::applicationActivity, parent)
{
}

DiarizerSettingsSection::DiarizerSettingsSection(DiarizerModelFetch &fetch, ActivityProbe activity, QWidget *parent)
    : QGroupBox(sectionTitle, parent), m_fetch(fetch), m_activity(std::move(activity))
{
    m_engine = AppSettings::store().string(AppSettings::diarizerEngineKey).value_or(QStringLiteral("offline"));
    m_wasBusy = m_fetch.isBusy();
    build();
    connect(&m_fetch, &DiarizerModelFetch::changed, this, [this] {
        const bool busy = m_fetch.isBusy();
        const bool ended = m_wasBusy && !busy;
        m_wasBusy = busy;
        showState();
        if (ended)
            refreshDiskState();
    });
    showState();
}

DiarizerSettingsSection::Activity DiarizerSettingsSection::applicationActivity()
{
    if (!AppState::hasShared())
        return {};
    const AppState &state = AppState::shared();
    Activity activity;
    activity.recording = state.status() == RecordingStatus::recording;
    activity.transcribing = state.processingQueueCount() > 0 || state.processingMeetingID().has_value()
                            || state.reprocessingMeetingID().has_value();
    return activity;
}

void DiarizerSettingsSection::build()
{
    m_layout = new QVBoxLayout(this);

    auto *pickerRow = new QHBoxLayout();
    auto *pickerLabelWidget = new QLabel(pickerLabel, this);
    m_picker = new QComboBox(this);
    m_picker->setObjectName(QStringLiteral("engine"));
    pickerLabelWidget->setBuddy(m_picker);
    for (DiarizerEngine engine : allCases<DiarizerEngine>())
        m_picker->addItem(sayloom::title(engine), rawValue(engine));
    m_picker->setCurrentIndex(m_picker->findData(m_engine));   // none for a text that names no engine
    connect(m_picker, &QComboBox::currentIndexChanged, this, &DiarizerSettingsSection::chooseEngine);
    pickerRow->addWidget(pickerLabelWidget);
    pickerRow->addWidget(m_picker, 1);
    m_layout->addLayout(pickerRow);

    m_nemotronRow = new QWidget(this);
    auto *nemotronLayout = new QHBoxLayout(m_nemotronRow);
    nemotronLayout->setContentsMargins(0, 0, 0, 0);
    m_download = new QPushButton(QIcon::fromTheme(QStringLiteral("go-down")), downloadButton, m_nemotronRow);
    m_download->setObjectName(QStringLiteral("download"));
    connect(m_download, &QPushButton::clicked, this, [this] { requestDownload(true); });
    m_install = new QPushButton(QIcon::fromTheme(QStringLiteral("folder")), installButton, m_nemotronRow);
    m_install->setObjectName(QStringLiteral("install"));
    m_install->setToolTip(installHelp());
    connect(m_install, &QPushButton::clicked, this, &DiarizerSettingsSection::installFromFile);
    m_progress = new QProgressBar(m_nemotronRow);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(120);
    m_ready = new QLabel(m_nemotronRow);
    m_ready->setObjectName(QStringLiteral("ready"));
    m_ready->setText(readyLabel);
    m_ready->setToolTip(readyLabel);
    QPalette readyPalette = m_ready->palette();
    readyPalette.setColor(QPalette::WindowText, readyPalette.color(QPalette::PlaceholderText));
    m_ready->setPalette(readyPalette);
    nemotronLayout->addWidget(m_download, 0, Qt::AlignVCenter);
    nemotronLayout->addWidget(m_install, 0, Qt::AlignVCenter);
    nemotronLayout->addWidget(m_progress, 0, Qt::AlignVCenter);
    nemotronLayout->addWidget(m_ready, 0, Qt::AlignVCenter);
    nemotronLayout->addStretch(1);

    m_diskRow = new QWidget(this);
    auto *diskLayout = new QHBoxLayout(m_diskRow);
    diskLayout->setContentsMargins(0, 0, 0, 0);
    m_diskText = new QLabel(m_diskRow);
    m_diskText->setObjectName(QStringLiteral("diskText"));
    makeCaption(m_diskText, true);
    m_delete = new QPushButton(QIcon::fromTheme(QStringLiteral("user-trash")), deleteButton, m_diskRow);
    m_delete->setObjectName(QStringLiteral("delete"));
    QPalette destructive = m_delete->palette();
    destructive.setColor(QPalette::ButtonText, Qt::red);
    m_delete->setPalette(destructive);
    connect(m_delete, &QPushButton::clicked, this, &DiarizerSettingsSection::askToDelete);
    diskLayout->addWidget(m_diskText, 1, Qt::AlignVCenter);
    diskLayout->addWidget(m_delete, 0, Qt::AlignVCenter);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("error"));
    makeCaption(m_error, false);
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, Qt::red);
    m_error->setPalette(errorPalette);

    m_explanation = new QLabel(this);
    m_explanation->setObjectName(QStringLiteral("explanation"));
    makeCaption(m_explanation, true);
}

void DiarizerSettingsSection::showState()
{
    const bool needsModel = DiarizerModelFetch::needsWeights(m_engine);
    const bool busy = m_fetch.isBusy();
    const std::optional<double> progress = m_fetch.progress();
    const std::optional<QString> error = m_fetch.error();

    m_download->setEnabled(!busy && !m_fetch.isReady());
    m_install->setEnabled(!busy);
    m_progress->setVisible(progress.has_value());
    if (progress)
        m_progress->setValue(int(qBound(0.0, *progress, 1.0) * 1000 + 0.5));
    m_ready->setVisible(!progress && m_fetch.isReady());

    m_diskText->setText(diskText(m_disk.sizeText));
    m_delete->setEnabled(!busy);
    m_error->setText(error.value_or(QString()));
    m_explanation->setText(explanation(m_engine));

    // The rows in their order for the choice; the disk row follows the controls or the explanation.
    for (QWidget *row : std::initializer_list<QWidget *>{m_nemotronRow, m_diskRow, m_error, m_explanation})
        m_layout->removeWidget(row);
    if (needsModel) {
        for (QWidget *row : std::initializer_list<QWidget *>{m_nemotronRow, m_diskRow, m_error, m_explanation})
            m_layout->addWidget(row);
    } else {
        for (QWidget *row : std::initializer_list<QWidget *>{m_explanation, m_diskRow, m_nemotronRow, m_error})
            m_layout->addWidget(row);
    }
    m_nemotronRow->setVisible(needsModel);
    m_error->setVisible(needsModel && error.has_value());
    m_diskRow->setVisible(m_disk.showsRow());
}

void DiarizerSettingsSection::chooseEngine(int index)
{
    if (index < 0)
        return;
    const QString chosen = m_picker->itemData(index).toString();
    if (chosen == m_engine)
        return;
    m_engine = chosen;
    AppSettings::store().setString(AppSettings::diarizerEngineKey, chosen);
    showState();
    requestDownload(false);
}

void DiarizerSettingsSection::requestDownload(bool explicitRequest)
{
    const Activity activity = m_activity ? m_activity() : Activity{};
    m_fetch.refresh(activity.recording, activity.transcribing, explicitRequest);
}

void DiarizerSettingsSection::installFromFile()
{
    auto *chooser = new QFileDialog(this, installMessage());
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setWindowModality(Qt::WindowModal);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setNameFilter(QStringLiteral("Архив zip (*.zip)"));
    chooser->setLabelText(QFileDialog::Accept, installPrompt);
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString &file) {
        if (file.isEmpty())
            return;
        m_fetch.start(DiarizerModelFetch::Kind::install, m_fetch.installJob(file));
    });
    m_chooser = chooser;
    chooser->open();
}

void DiarizerSettingsSection::askToDelete()
{
    auto *confirmation = new QMessageBox(this);
    confirmation->setAttribute(Qt::WA_DeleteOnClose);
    confirmation->setWindowModality(Qt::WindowModal);
    confirmation->setIcon(QMessageBox::Warning);
    confirmation->setWindowTitle(deleteTitle);
    confirmation->setText(deleteTitle);
    confirmation->setInformativeText(deleteMessage);
    QPushButton *remove = confirmation->addButton(deleteConfirm, QMessageBox::DestructiveRole);
    QPushButton *cancel = confirmation->addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    confirmation->setDefaultButton(cancel);
    confirmation->setEscapeButton(cancel);
    connect(remove, &QPushButton::clicked, this,
            [this] { m_fetch.start(DiarizerModelFetch::Kind::deleteModel, m_fetch.deleteJob()); });
    m_confirmDelete = confirmation;
    confirmation->open();
}

void DiarizerSettingsSection::refreshDiskState()
{
    auto apply = [](DiarizerSettingsSection &section, const DiskState &state) {
        section.m_disk = state;
        section.showState();
        Q_EMIT section.diskStateRefreshed();
    };
    measureInto(QPointer<DiarizerSettingsSection>(this), m_fetch.weightsFolder(), apply);
}

void DiarizerSettingsSection::showEvent(QShowEvent *event)
{
    QGroupBox::showEvent(event);
    refreshDiskState();
}

} // namespace sayloom
