#include "../../SayloomCore/models/ModelTestSupport.h"

#include "TestSupport.h"
#include "diarization/DiarizerSettingsSection.h"
#include "diarization/NemotronModel.h"
#include "settings/AppSettings.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using Kind = DiarizerModelFetch::Kind;

namespace {

const QString standardExplanation =
    QStringLiteral("По умолчанию. Слушает всю запись целиком и точнее делит её на голоса: почти не дробит одного человека на "
                   "несколько «Собеседников» и чаще узнаёт знакомых людей. Работает на устройстве, ничего не скачивает — "
                   "модель встроена в приложение.");
const QString nemotronExplanation =
    QStringLiteral("Бета. Nemotron 3 лучше различает голоса, когда собеседники часто перебивают друг друга, но знает не больше "
                   "8 голосов — на больших звонках и пока модель не скачана (~100 МБ) работает прежний диаризатор. Знакомых "
                   "людей между встречами путает чаще стандартного.");
const QString incompleteCopy = QStringLiteral("На диске неполная копия модели Nemotron");

// A section on its own fetch and weights folder, with a recording switch the test sets.
struct SectionFixture {
    QTemporaryDir root;
    AppSettings::StoreOverride store;
    ScopedModelSettings settings{settingsIn(root, QStringLiteral("http://127.0.0.1:9/"))};
    QString folder = root.path() + QStringLiteral("/Models/") + NemotronModel::folderName;
    DiarizerModelFetch fetch{folder};
    DiarizerSettingsSection::Activity activity;
    std::unique_ptr<DiarizerSettingsSection> section;

    explicit SectionFixture(const std::optional<QString> &engine = std::nullopt)
    {
        if (engine)
            store.store().setString(AppSettings::diarizerEngineKey, *engine);
    }

    // Creates and shows the section and waits for its first measurement of the model folder.
    void open()
    {
        section = std::make_unique<DiarizerSettingsSection>(fetch, [this] { return activity; });
        bool measured = false;
        const auto connection = QObject::connect(section.get(), &DiarizerSettingsSection::diskStateRefreshed,
                                                 [&measured] { measured = true; });
        section->show();
        const bool shown = waitUntil([&measured] { return measured; });
        QObject::disconnect(connection);
        ASSERT_TRUE(shown);
    }
    template <class Widget>
    Widget *child(const char *name) const
    {
        Widget *widget = section->findChild<Widget *>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QComboBox *picker() const { return child<QComboBox>("engine"); }
    QPushButton *download() const { return child<QPushButton>("download"); }
    QPushButton *install() const { return child<QPushButton>("install"); }
    QProgressBar *progress() const { return child<QProgressBar>("progress"); }
    QLabel *ready() const { return child<QLabel>("ready"); }
    QLabel *diskText() const { return child<QLabel>("diskText"); }
    QPushButton *deleteButton() const { return child<QPushButton>("delete"); }
    QLabel *error() const { return child<QLabel>("error"); }
    QLabel *explanation() const { return child<QLabel>("explanation"); }
    bool diskRowShown() const { return diskText()->isVisible(); }
    std::optional<QString> storedEngine() const { return store.store().string(AppSettings::diarizerEngineKey); }
};

} // namespace

TEST(DiarizerSettingsSection, FreshInstallShowsTheStandardChoice)
{
    SectionFixture f;
    f.open();
    EXPECT_EQ(f.section->title(), QStringLiteral("Определение говорящих"));
    QStringList labels, values;
    for (int i = 0; i < f.picker()->count(); ++i) {
        labels << f.picker()->itemText(i);
        values << f.picker()->itemData(i).toString();
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Стандартная (pyannote community-1)"), QStringLiteral("Прежняя + проверка Nemotron 3"),
                                   QStringLiteral("Прежняя (pyannote 3.1)"), QStringLiteral("Nemotron 3 (бета)")}));
    EXPECT_EQ(values, (QStringList{"offline", "hybrid", "pyannote", "nemotron"}));
    EXPECT_EQ(f.picker()->currentIndex(), 0);
    EXPECT_EQ(f.explanation()->text(), standardExplanation);
    EXPECT_FALSE(f.download()->isVisible());
    EXPECT_FALSE(f.install()->isVisible());
    EXPECT_FALSE(f.diskRowShown());
    EXPECT_EQ(f.storedEngine(), std::nullopt);   // showing the section writes nothing
}

TEST(DiarizerSettingsSection, UnknownStoredChoiceStillOffersToDeleteALeftOverFolder)
{
    SectionFixture f(QStringLiteral("sortformer"));
    QDir().mkpath(f.folder);   // an empty folder fails the validation
    f.open();
    EXPECT_EQ(f.picker()->currentIndex(), -1);
    EXPECT_EQ(f.explanation()->text(), standardExplanation);
    EXPECT_FALSE(f.download()->isVisible());
    EXPECT_TRUE(f.diskRowShown());
    EXPECT_EQ(f.diskText()->text(), incompleteCopy);
    EXPECT_TRUE(f.deleteButton()->isEnabled());
}

TEST(DiarizerSettingsSection, ChoosingNemotronAsksQuietlyAndTheButtonAsksExplicitly)
{
    SectionFixture f;
    f.activity.recording = true;
    f.open();
    f.picker()->setCurrentIndex(3);
    EXPECT_EQ(f.storedEngine(), QStringLiteral("nemotron"));
    EXPECT_EQ(f.explanation()->text(), nemotronExplanation);
    EXPECT_TRUE(f.download()->isVisible());
    EXPECT_TRUE(f.download()->isEnabled());
    EXPECT_EQ(f.install()->toolTip(),
              QStringLiteral("Если скачивание не работает, установите архив модели (nemotron-3-diarization-c128-split-w8a8.zip) с "
                             "другого компьютера — интернет не нужен."));
    // The automatic request during a recording is put off without a word.
    EXPECT_FALSE(f.error()->isVisible());
    EXPECT_FALSE(f.fetch.pendingExplicit());

    f.download()->click();
    EXPECT_TRUE(f.error()->isVisible());
    EXPECT_EQ(f.error()->text(), QStringLiteral("идёт запись — скачаю после звонка"));
    EXPECT_TRUE(f.fetch.pendingExplicit());
    EXPECT_FALSE(f.fetch.isBusy());

    // The notice belongs to the Nemotron controls: with the standard choice it is not shown.
    f.picker()->setCurrentIndex(0);
    EXPECT_FALSE(f.error()->isVisible());
    EXPECT_EQ(f.explanation()->text(), standardExplanation);
}

TEST(DiarizerSettingsSection, ADownloadOfferedUnderAnEnvironmentOverrideKeepsRunning)
{
    // The section shows the stored choice; the run's engine comes from the environment. The
    // download the section offers must not be judged unneeded by the next automatic refresh.
    EnvironmentVariable override(AppSettings::diarizerEngineVariable, QStringLiteral("offline"));
    SectionFixture f(QStringLiteral("hybrid"));
    f.settings.settings().autoDownloadModel = false;
    f.open();
    ASSERT_TRUE(f.download()->isVisible());
    HeldGate gate;
    f.download()->click();
    ASSERT_TRUE(f.fetch.isBusy());
    EXPECT_EQ(f.fetch.refresh(false, false, false), DiarizerModelFetch::RefreshOutcome::jobRunning);
    EXPECT_TRUE(f.fetch.isBusy());
    EXPECT_TRUE(f.progress()->isVisible());
    f.fetch.cancelDownload();
    gate.release();
    ASSERT_TRUE(waitUntil([] { return !ModelFetchGate::shared().isBusy(); }));
}

TEST(DiarizerSettingsSection, ARunningJobDisablesTheButtonsAndItsEndRemeasures)
{
    SectionFixture f(QStringLiteral("nemotron"));
    writeNemotronWeights(f.folder);
    QFile::remove(f.folder + u'/' + NemotronModel::projectionFileName);
    f.open();
    EXPECT_EQ(f.diskText()->text(), incompleteCopy);
    EXPECT_FALSE(f.ready()->isVisible());
    EXPECT_TRUE(f.download()->isEnabled());

    ControlledJob job;
    f.fetch.start(Kind::download, job.job());
    job.report(0.25);
    ASSERT_TRUE(waitUntil([&] { return f.progress()->isVisible() && f.progress()->value() == 250; }));
    EXPECT_EQ(f.progress()->width(), 120);
    EXPECT_FALSE(f.ready()->isVisible());
    EXPECT_FALSE(f.download()->isEnabled());
    EXPECT_FALSE(f.install()->isEnabled());
    EXPECT_FALSE(f.deleteButton()->isEnabled());

    bool measured = false;
    QObject::connect(f.section.get(), &DiarizerSettingsSection::diskStateRefreshed, [&measured] { measured = true; });
    writeNemotronWeights(f.folder);
    job.succeed();
    ASSERT_TRUE(waitUntil([&measured] { return measured; }));
    EXPECT_FALSE(f.progress()->isVisible());
    EXPECT_TRUE(f.ready()->isVisible());
    EXPECT_EQ(f.ready()->text(), QStringLiteral("Модель на диске"));
    EXPECT_FALSE(f.download()->isEnabled());
    EXPECT_TRUE(f.install()->isEnabled());
    EXPECT_EQ(f.diskText()->text(), QStringLiteral("Модель Nemotron занимает 43\u00a0МБ на диске"));
    EXPECT_TRUE(f.deleteButton()->isEnabled());
}

TEST(DiarizerSettingsSection, DeleteAsksFirstAndTheRowStaysForAnotherChoice)
{
    SectionFixture f(QStringLiteral("hybrid"));
    writeNemotronWeights(f.folder);
    f.open();
    ASSERT_TRUE(f.diskRowShown());

    // Back to the standard diarizer: the model on disk can still be deleted.
    f.picker()->setCurrentIndex(0);
    EXPECT_EQ(f.explanation()->text(), standardExplanation);
    EXPECT_FALSE(f.download()->isVisible());
    EXPECT_TRUE(f.diskRowShown());
    EXPECT_EQ(f.fetch.refresh(false, false, false), DiarizerModelFetch::RefreshOutcome::ready);

    f.deleteButton()->click();
    QMessageBox *confirmation = f.section->deleteConfirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), QStringLiteral("Удалить модель Nemotron?"));
    EXPECT_EQ(confirmation->informativeText(),
              QStringLiteral("Пока модели нет, встречи разбираются прежним диаризатором. Пока выбран вариант с Nemotron, модель "
                             "скачается снова сама — чтобы этого не было, выберите «Стандартная (pyannote community-1)»."));
    QAbstractButton *cancel = nullptr;
    QAbstractButton *remove = nullptr;
    for (QAbstractButton *button : confirmation->buttons()) {
        if (confirmation->buttonRole(button) == QMessageBox::DestructiveRole)
            remove = button;
        else
            cancel = button;
    }
    ASSERT_NE(remove, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(remove->text(), QStringLiteral("Удалить"));
    cancel->click();
    ASSERT_TRUE(waitUntil([&] { return f.section->deleteConfirmation() == nullptr; }));
    EXPECT_FALSE(f.fetch.isBusy());
    EXPECT_TRUE(NemotronModel::isValid(f.folder));

    bool measured = false;
    QObject::connect(f.section.get(), &DiarizerSettingsSection::diskStateRefreshed, [&measured] { measured = true; });
    f.deleteButton()->click();
    confirmation = f.section->deleteConfirmation();
    ASSERT_NE(confirmation, nullptr);
    for (QAbstractButton *button : confirmation->buttons()) {
        if (confirmation->buttonRole(button) == QMessageBox::DestructiveRole)
            button->click();
    }
    ASSERT_TRUE(waitUntil([&] { return measured && !f.fetch.isBusy(); }));
    EXPECT_FALSE(QFile::exists(f.folder));
    EXPECT_FALSE(f.diskRowShown());
    EXPECT_FALSE(f.fetch.isReady());
}

TEST(DiarizerSettingsSection, InstallsTheArchiveTheUserPicks)
{
    SectionFixture f(QStringLiteral("nemotron"));
    const QString zip = f.root.path() + QStringLiteral("/weights.zip");
    writeZip(zip, nemotronWeightsEntries());
    f.open();

    // Dismissed: nothing starts.
    f.install()->click();
    QFileDialog *chooser = f.section->archiveChooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Выберите архив модели (nemotron-3-diarization-c128-split-w8a8.zip)"));
    EXPECT_EQ(chooser->labelText(QFileDialog::Accept), QStringLiteral("Установить"));
    EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFile);
    chooser->reject();
    ASSERT_TRUE(waitUntil([&] { return f.section->archiveChooser() == nullptr; }));
    EXPECT_FALSE(f.fetch.isBusy());

    bool measured = false;
    QObject::connect(f.section.get(), &DiarizerSettingsSection::diskStateRefreshed, [&measured] { measured = true; });
    f.install()->click();
    chooser = f.section->archiveChooser();
    ASSERT_NE(chooser, nullptr);
    chooser->setDirectory(f.root.path());
    chooser->selectFile(zip);
    static_cast<QDialog *>(chooser)->accept();
    ASSERT_TRUE(waitUntil([&] { return measured && !f.fetch.isBusy(); }));
    EXPECT_EQ(f.fetch.error(), std::nullopt);
    EXPECT_TRUE(f.ready()->isVisible());
    EXPECT_TRUE(f.diskText()->text().startsWith(QStringLiteral("Модель Nemotron занимает ")));
}
