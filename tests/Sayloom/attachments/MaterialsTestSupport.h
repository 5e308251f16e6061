#pragma once

#include "../../SayloomCore/attachments/MaterialsStoreTest.h"

#include <QMessageBox>
#include <QWidget>

namespace sayloom::testing {

// The materials' views over a real store and a data folder of the test's own.
class MaterialsViewTest : public MaterialsStoreTest {
protected:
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
};

} // namespace sayloom::testing
