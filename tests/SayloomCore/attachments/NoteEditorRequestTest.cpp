#include "MaterialsStoreTest.h"

#include "attachments/NoteEditorRequest.h"
#include "store/ModelContext.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using Owner = AttachmentStore::Owner;
using testing::runSync;

class NoteEditorRequestTest : public testing::MaterialsStoreTest {
protected:
    Meeting meeting = archive.meeting(u"Планёрка"_s, 1'700'000'000);

    // The message of what `save` threw; empty when it went through.
    QString saveFailure(const NoteEditorRequest &request, const QString &name, const QString &text)
    {
        try {
            runSync(NoteEditorRequest::save(request, name, text, &archive.context()));
        } catch (const std::exception &) {
            return describeException(std::current_exception());
        }
        return {};
    }
};

TEST_F(NoteEditorRequestTest, ANewNoteIsEmptyAndSavesAsANewMaterial)
{
    const NoteEditorRequest first = NoteEditorRequest::newNote(Owner(meeting));
    const NoteEditorRequest second = NoteEditorRequest::newNote(Owner(meeting));
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.attachmentID, std::nullopt);
    EXPECT_TRUE(first.name.isEmpty());
    EXPECT_TRUE(first.text.isEmpty());
    EXPECT_EQ(saveFailure(first, u"Повестка"_s, u"  пункты\n"_s), QString());
    const QList<Attachment> materials = AttachmentStore::attachmentsOf(Owner(meeting));
    ASSERT_EQ(materials.size(), 1);
    EXPECT_EQ(materials[0].fileName(), u"Повестка.md"_s);
    EXPECT_EQ(AttachmentStore::noteText(materials[0]), u"  пункты\n"_s);
    EXPECT_EQ(saveFailure(second, u"  "_s, u"x"_s), u"У вложения должно быть название."_s);
}

TEST_F(NoteEditorRequestTest, EditingStartsFromTheMaterialAsItIsNow)
{
    Attachment material = note(Owner(meeting), u"Итоги"_s, u"было"_s);
    const auto request = NoteEditorRequest::editing(material, Owner(meeting));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->attachmentID, material.id());
    EXPECT_EQ(request->name, u"Итоги"_s);
    EXPECT_EQ(request->text, u"было"_s);
    EXPECT_NE(request->id, NoteEditorRequest::editing(material, Owner(meeting))->id);

    // Bytes that are no text open no editor: an empty one would overwrite them.
    {
        QFile file(*material.fileURL());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\xe0\x98");
    }
    EXPECT_EQ(NoteEditorRequest::editing(material, Owner(meeting)), std::nullopt);
}

TEST_F(NoteEditorRequestTest, SavingAnEditRenamesFirstAndThenRewrites)
{
    Attachment material = note(Owner(meeting), u"Итоги"_s, u"было"_s);
    const NoteEditorRequest request = *NoteEditorRequest::editing(material, Owner(meeting));

    EXPECT_EQ(saveFailure(request, u"Итоги"_s, u"стало"_s), QString());
    EXPECT_EQ(material.name(), u"Итоги"_s);
    EXPECT_EQ(AttachmentStore::noteText(material), u"стало"_s);
    EXPECT_EQ(material.textChars(), 5);

    EXPECT_EQ(saveFailure(request, u"Итоги недели"_s, u"снова"_s), QString());
    EXPECT_EQ(material.name(), u"Итоги недели"_s);
    EXPECT_EQ(material.fileName(), u"Итоги.md"_s);
    EXPECT_EQ(AttachmentStore::noteText(material), u"снова"_s);

    // A refused rename writes no text.
    EXPECT_EQ(saveFailure(request, u" \n"_s, u"не записано"_s), u"У вложения должно быть название."_s);
    EXPECT_EQ(material.name(), u"Итоги недели"_s);
    EXPECT_EQ(AttachmentStore::noteText(material), u"снова"_s);
}

TEST_F(NoteEditorRequestTest, AnEditOfADeletedMaterialHasNowhereToGo)
{
    Attachment material = note(Owner(meeting), u"Итоги"_s, u"было"_s);
    const NoteEditorRequest request = *NoteEditorRequest::editing(material, Owner(meeting));
    const QString folder = material.folderURL();
    AttachmentStore::remove(material, archive.context());
    EXPECT_EQ(saveFailure(request, u"Итоги"_s, u"стало"_s), u"Материал удалён — изменения сохранить некуда."_s);
    EXPECT_TRUE(AttachmentStore::attachmentsOf(Owner(meeting)).isEmpty());
    EXPECT_FALSE(QFile::exists(folder));
}

} // namespace
} // namespace sayloom
