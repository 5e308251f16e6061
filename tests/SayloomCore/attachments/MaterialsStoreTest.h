#pragma once

#include "ArchiveFixture.h"
#include "TestSupport.h"

#include "attachments/AttachmentStore.h"
#include "settings/AppSettings.h"
#include "store/ModelContext.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace sayloom::testing {

// A real store on disk and a data folder of the test's own for the attachment folders.
class MaterialsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { AppSettings::StorageLocation::setCustomDataDirectory(data.path()); }
    void TearDown() override { AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt); }

    Attachment note(const AttachmentStore::Owner &owner, const QString &name, const QString &text = QStringLiteral("текст"))
    {
        return runSync(AttachmentStore::addNote(name, text, owner, &archive.context()));
    }
    // A meeting of these projects, saved.
    Meeting meetingIn(const QList<Project> &projects)
    {
        Meeting meeting = archive.meeting(QStringLiteral("Встреча"), 1'700'000'000);
        meeting.setProjects(projects);
        archive.context().save();
        return meeting;
    }

    AppSettings::StoreOverride settings;
    QTemporaryDir data;
    ArchiveFixture archive;
};

} // namespace sayloom::testing
