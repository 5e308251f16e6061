#pragma once

#include "diarization/DiarizerSettingsTexts.h"
#include "models/DiarizerModelFetch.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QMessageBox>
#include <QPointer>

#include <functional>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace sayloom {

// The settings section "Определение говорящих": the diarizer choice with its explanation and, for
// the choices that need the downloadable Nemotron model, its download, install from a zip,
// progress, ready state and last error, plus the model folder's size with a delete button. The
// model jobs belong to a `DiarizerModelFetch` (the application's one by default); the section only
// starts them and shows its published state.
class DiarizerSettingsSection : public QGroupBox {
    Q_OBJECT

public:
    // Whether a call is being recorded and whether the meeting pipeline has work, asked when the
    // section requests the download.
    struct Activity {
        bool recording = false;
        bool transcribing = false;
    };
    using ActivityProbe = std::function<Activity()>;

    explicit DiarizerSettingsSection(QWidget *parent = nullptr);
    DiarizerSettingsSection(DiarizerModelFetch &fetch, ActivityProbe activity, QWidget *parent = nullptr);

    // The application state's recording status and meeting pipeline (idle when there is none).
    static Activity applicationActivity();

    // The stored choice ("offline" when the setting is absent).
    const QString &engine() const { return m_engine; }
    const DiarizerSettingsTexts::DiskState &diskState() const { return m_disk; }
    // The delete confirmation and the file chooser while they are open.
    QMessageBox *deleteConfirmation() const { return m_confirmDelete; }
    QFileDialog *archiveChooser() const { return m_chooser; }

    // Asks the fetch to download the weights now (explicit) or when it decides to.
    void requestDownload(bool explicitRequest);
    // Opens the file chooser for a model archive; a chosen zip is installed.
    void installFromFile();
    // Measures the model folder off the main thread and shows the answer.
    void refreshDiskState();

Q_SIGNALS:
    // A measurement of the model folder has been shown.
    void diskStateRefreshed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void chooseEngine(int index);
    void askToDelete();
    void showState();

    DiarizerModelFetch &m_fetch;
    ActivityProbe m_activity;
    QString m_engine;
    DiarizerSettingsTexts::DiskState m_disk;
    bool m_wasBusy = false;

    QVBoxLayout *m_layout = nullptr;
    QComboBox *m_picker = nullptr;
    QWidget *m_nemotronRow = nullptr;
    QPushButton *m_download = nullptr;
    QPushButton *m_install = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_ready = nullptr;
    QWidget *m_diskRow = nullptr;
    QLabel *m_diskText = nullptr;
    QPushButton *m_delete = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_explanation = nullptr;
    QPointer<QMessageBox> m_confirmDelete;
    QPointer<QFileDialog> m_chooser;
};

} // namespace sayloom
