#include "attachments/AttachmentRowModel.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

Attachment material(const QString &fileName, qint64 byteSize, qint64 textChars)
{
    Attachment attachment(QUuid::createUuid(), u"Материал"_s, fileName, byteSize, Date(1), Date(1));
    attachment.setTextChars(textChars);
    return attachment;
}

TEST(AttachmentRowModel, Summaries)
{
    struct Case {
        QString fileName;
        qint64 bytes;
        qint64 characters;
        QString expected;
    };
    const Case cases[] = {
        {u"a.md"_s, 5000, 1001, u"Заметка · 1\u00A0001\u00A0символ"_s},
        {u"a.txt"_s, 2048, 0, u"Текст · 2,0\u00A0КБ"_s},
        {u"a.pdf"_s, 1536, 900, u"PDF · 1,5\u00A0КБ"_s},
        {u"a.bin"_s, 0, 0, u"Файл"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AttachmentRowModel::summary(material(c.fileName, c.bytes, c.characters)), c.expected) << c.fileName.toStdString();
    EXPECT_EQ(AttachmentRowModel::kindIcon(material(u"x.XLSX"_s, 1, 0)), u"tablecells"_s);
}

TEST(AttachmentRowModel, MenusOfOwnAndInheritedMaterials)
{
    using Action = AttachmentRowModel::Action;
    auto actions = [](const Attachment &attachment, bool inherited) {
        QList<Action> list;
        for (const auto &item : AttachmentRowModel::menuItems(attachment, inherited))
            list.append(item.action);
        return list;
    };
    EXPECT_EQ(actions(material(u"a.md"_s, 5 * 1024 * 1024, 1), false),
              (QList<Action>{Action::open, Action::reveal, Action::edit, Action::rename, Action::remove}));
    EXPECT_EQ(actions(material(u"a.md"_s, 5 * 1024 * 1024 + 1, 1), false),
              (QList<Action>{Action::open, Action::reveal, Action::rename, Action::remove}));
    EXPECT_EQ(actions(material(u"a.md"_s, 10, 1), true), (QList<Action>{Action::open, Action::reveal}));
    EXPECT_EQ(AttachmentRowModel::menuItems(material(u"a.pdf"_s, 10, 1), false)[1].title, u"Показать в файловом менеджере"_s);
    EXPECT_TRUE(AttachmentRowModel::menuItems(material(u"a.pdf"_s, 10, 1), false).last().destructive);
}

TEST(AttachmentRowModel, BadgesAndAccessibility)
{
    EXPECT_EQ(AttachmentRowModel::statusBadge(Attachment::Extraction::ok), std::nullopt);
    EXPECT_EQ(AttachmentRowModel::statusBadge(Attachment::Extraction::failed)->text, u"файл не найден"_s);
    EXPECT_EQ(AttachmentRowModel::statusBadge(Attachment::Extraction::skipped)->text, u"разбор документов выключен"_s);
    EXPECT_EQ(AttachmentRowModel::accessibilityLabel(material(u"a.bin"_s, 0, 0), true), u"Материал, материал проекта, Файл"_s);
}

} // namespace
} // namespace sayloom
