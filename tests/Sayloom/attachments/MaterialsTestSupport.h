#pragma once

#include "ArchiveFixture.h"
#include "TestSupport.h"

#include "settings/AppSettings.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTemporaryDir>
#include <QWidget>

namespace sayloom::testing {

// A real store and a data folder of the test's own, for the materials' views.
class MaterialsViewTest : public ::testing::Test {
protected:
    void SetUp() override { AppSettings::StorageLocation::setCustomDataDirectory(data.path()); }
    void TearDown() override { AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt); }

    // The alert opened on `parent` (or one of its children), once it is on screen; none otherwise.
    static QMessageBox *visibleAlert(QWidget *parent)
    {
        QMessageBox *box = nullptr;
        waitUntil([&] {
            box = parent->findChild<QMessageBox *>();
            return box != nullptr && box->isVisible();
        });
        return box;
    }

    AppSettings::StoreOverride settings;
    QTemporaryDir data;
    ArchiveFixture archive;
};

} // namespace sayloom::testing
