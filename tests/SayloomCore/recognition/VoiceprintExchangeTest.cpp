#include "recognition/VoiceEmbedding.h"
#include "recognition/VoiceprintExchange.h"
#include "records/Records.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>

#include <sys/stat.h>

using namespace sayloom;
using namespace Qt::StringLiterals;
using Vector = QList<float>;
using VoiceprintExchange::VoiceprintExportFile;

namespace {

// 2026-12-17T08:55:28Z and a little more.
const Date exportMoment(1797497728.75);

Speaker person(const QString &name, const QList<Vector> &prints, bool isNamed = true)
{
    Speaker speaker(QUuid::createUuid(), name, std::nullopt, std::nullopt, isNamed);
    QList<Voiceprint> list;
    for (const Vector &print : prints)
        list.append({print, QUuid::createUuid()});
    speaker.setVoiceprints(list);
    return speaker;
}

// A float whose bytes (ff ff ff 3f) give slashes in Base64.
const float slashy = std::bit_cast<float>(0x3FFFFFFFu);

QByteArray document(const QString &format, const QString &version, const QString &exportedAt = u"\"2026-12-17T08:55:28Z\""_s,
                    const QString &extra = {})
{
    return (u"{\"format\": \""_s + format + u"\", \"version\": "_s + version + u", \"exportedAt\": "_s + exportedAt
            + u", \"dim\": 2, \"people\": [{\"name\": \"Анна\", \"colorIndex\": 1, \"voiceprints\": "
              u"[{\"embedding\": \"AACAPwAAAMA=\"}]"_s
            + extra + u"}]}"_s)
        .toUtf8();
}

template <class Failure>
QString failureOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Failure &failure) {
        return failure.message();
    } catch (...) {
        return u"another failure"_s;
    }
    return u"no failure"_s;
}

} // namespace

TEST(VoiceprintExchange, GoldenExport)
{
    Speaker anna = person(u"Анна Петрова "_s, {{slashy}, {-2.0f}});
    anna.setColorIndex(3);
    anna.setRole(u"   "_s);
    anna.setCompany(u" Ромашка "_s);
    const QList<Speaker> speakers{
        person(u"я"_s, {{1.0f}}),
        person(u" Собеседник 12 "_s, {{1.0f}}),
        person(u"  "_s, {{1.0f}}),
        person(u"Без Отпечатков"_s, {}),
        anna,
        person(u"Борис"_s, {{0.5f, 0.5f, 0.5f}}),
    };
    const VoiceprintExportFile file = VoiceprintExchange::export_(speakers, exportMoment);
    EXPECT_EQ(file.dim, 1);
    ASSERT_EQ(file.people.size(), 2);
    EXPECT_EQ(file.people[0].role, std::nullopt);
    EXPECT_EQ(file.people[0].company, u"Ромашка"_s);

    const QString expected = uR"({
    "dim": 1,
    "exportedAt": "2026-12-17T08:55:28Z",
    "format": "sayloom.voiceprints",
    "people": [
        {
            "colorIndex": 3,
            "company": "Ромашка",
            "name": "Анна Петрова",
            "voiceprints": [
                {
                    "embedding": "\/\/\/\/Pw=="
                },
                {
                    "embedding": "AAAAwA=="
                }
            ]
        },
        {
            "colorIndex": -1,
            "name": "Борис",
            "voiceprints": [
                {
                    "embedding": "AAAAPwAAAD8AAAA\/"
                }
            ]
        }
    ],
    "version": 3
}
)"_s;
    const QByteArray bytes = VoiceprintExchange::encode(file);
    EXPECT_EQ(QString::fromUtf8(bytes), expected);

    // Read back: the date to the second, the prints as they were.
    VoiceprintExportFile whole = file;
    whole.exportedAt = Date(1797497728);
    EXPECT_EQ(VoiceprintExchange::decode(bytes), whole);
    EXPECT_EQ(VoiceprintExchange::floats(file.people[0].voiceprints[0].embedding), Vector{slashy});
}

TEST(VoiceprintExchange, NobodyToExportAndALongPrint)
{
    const VoiceprintExportFile empty = VoiceprintExchange::export_({person(u"Я"_s, {{1.0f}})}, exportMoment);
    EXPECT_TRUE(empty.people.isEmpty());
    EXPECT_EQ(empty.dim, 256);
    EXPECT_EQ(empty.version, 3);
    EXPECT_EQ(empty.format, u"sayloom.voiceprints"_s);

    const VoiceprintExportFile wide = VoiceprintExchange::export_({person(u"Вера"_s, {Vector(256, 0.25f)})}, exportMoment);
    EXPECT_EQ(wide.dim, 256);
    EXPECT_EQ(wide.people[0].voiceprints[0].embedding.size(), 1368);
}

TEST(VoiceprintExchange, FormatIsCheckedBeforeVersion)
{
    using Case = VoiceprintExchange::DecodeError::Case;
    struct Row {
        const char *name;
        QByteArray bytes;
        std::optional<Case> failure;
        qint64 version;
    };
    const Row rows[] = {
        {"version 3", document(u"sayloom.voiceprints"_s, u"3"_s), std::nullopt, 3},
        {"version 2", document(u"sayloom.voiceprints"_s, u"2"_s), std::nullopt, 2},
        {"version -5", document(u"sayloom.voiceprints"_s, u"-5"_s), std::nullopt, -5},
        {"version 4", document(u"sayloom.voiceprints"_s, u"4"_s), Case::unsupportedVersion, 4},
        {"another letter case", document(u"Sayloom.Voiceprints"_s, u"3"_s), Case::notVoiceprintFile, 0},
        {"another format, version 9", document(u"other.kind"_s, u"9"_s), Case::notVoiceprintFile, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        try {
            const VoiceprintExportFile file = VoiceprintExchange::decode(row.bytes);
            EXPECT_FALSE(row.failure.has_value());
            EXPECT_EQ(file.version, row.version);
            EXPECT_EQ(file.people.size(), 1);
        } catch (const VoiceprintExchange::DecodeError &error) {
            ASSERT_TRUE(row.failure.has_value());
            EXPECT_EQ(error.kind(), *row.failure);
            if (error.kind() == Case::unsupportedVersion) {
                EXPECT_EQ(error.version(), row.version);
                EXPECT_EQ(error.message(), u"Файл создан более новой версией приложения (формат 4). Обновите Sayloom."_s);
            } else {
                EXPECT_EQ(error.message(), u"Это не файл голосовых отпечатков Sayloom."_s);
            }
        }
    }
}

TEST(VoiceprintExchange, ReaderErrors)
{
    struct Row {
        const char *name;
        QByteArray bytes;
    };
    const Row failing[] = {
        {"fractional seconds", document(u"sayloom.voiceprints"_s, u"3"_s, u"\"2026-12-17T08:55:28.5Z\""_s)},
        {"a trailing line break", document(u"sayloom.voiceprints"_s, u"3"_s, u"\"2026-12-17T08:55:28Z\\n\""_s)},
        {"no zone", document(u"sayloom.voiceprints"_s, u"3"_s, u"\"2026-12-17T08:55:28\""_s)},
        {"a date only", document(u"sayloom.voiceprints"_s, u"3"_s, u"\"2026-12-17\""_s)},
        {"a number for a date", document(u"sayloom.voiceprints"_s, u"3"_s, u"1797497728"_s)},
        {"a fractional version", document(u"sayloom.voiceprints"_s, u"3.5"_s)},
        {"a text version", document(u"sayloom.voiceprints"_s, u"\"3\""_s)},
        {"a role that is a number", document(u"sayloom.voiceprints"_s, u"3"_s, u"\"2026-12-17T08:55:28Z\""_s,
                                              u", \"role\": 5"_s)},
        {"no dim", R"({"format": "sayloom.voiceprints", "version": 3, "exportedAt": "2026-12-17T08:55:28Z", "people": []})"},
        {"no format", R"({"dim": 1, "version": 3, "exportedAt": "2026-12-17T08:55:28Z", "people": []})"},
        {"a person without prints key", R"({"format": "x", "version": 3, "exportedAt": "2026-12-17T08:55:28Z",
            "dim": 1, "people": [{"name": "А", "colorIndex": 1}]})"},
        {"not JSON", "sayloom"},
        {"an array", "[]"},
        {"nothing", ""},
    };
    for (const Row &row : failing) {
        SCOPED_TRACE(row.name);
        const QString message =
            failureOf<VoiceprintExchange::FormatError>([&] { VoiceprintExchange::decode(row.bytes); });
        EXPECT_TRUE(message.startsWith(u"Не удалось прочитать файл голосовых отпечатков: данные в неверном формате ("_s))
            << message.toStdString();
    }

    // Absent and null optional texts read as absent; unknown keys are ignored; an offset zone and
    // unescaped slashes are read.
    const VoiceprintExportFile file = VoiceprintExchange::decode(
        document(u"sayloom.voiceprints"_s, u"3"_s, u"\"2026-12-17T11:55:28+03:00\""_s,
                 u", \"role\": null, \"company\": \"A/B\", \"extra\": [1, 2]"_s));
    EXPECT_EQ(file.exportedAt, Date(1797497728));
    EXPECT_EQ(file.people[0].role, std::nullopt);
    EXPECT_EQ(file.people[0].company, u"A/B"_s);
    EXPECT_EQ(file.people[0].department, std::nullopt);
}

TEST(VoiceprintExchange, FloatsTable)
{
    struct Row {
        const char *name;
        QString text;
        std::optional<Vector> floats;
    };
    const Row rows[] = {
        {"four zero bytes", QString::fromLatin1(QByteArray(4, '\0').toBase64()), Vector{0.0f}},
        {"two floats", u"AACAPwAAAMA="_s, Vector{1.0f, -2.0f}},
        {"seven bytes", QString::fromLatin1(QByteArray(7, '\1').toBase64()), std::nullopt},
        {"the empty text", u""_s, std::nullopt},
        {"outside the alphabet", u"AAAA*AAA"_s, std::nullopt},
        {"the URL alphabet", u"____"_s, std::nullopt},
        {"missing padding", u"AACAPwAAAMA"_s, std::nullopt},
        {"padding inside", u"AA=AAAAA"_s, std::nullopt},
        {"too much padding", u"AAAAA==="_s, std::nullopt},
        {"white space", u"AACAPwAA AMA="_s, std::nullopt},
        {"a line break", u"AACAPwAA\nAAMA="_s, std::nullopt},
        {"a trailing line break", u"AAAAAA==\n"_s, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(VoiceprintExchange::floats(row.text), row.floats);
    }
}

TEST(VoiceprintExchange, FilesOnDisk)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::shared_ptr<ModelContainer> container =
        ModelContainer::open(ArchiveSchema::schema(), folder.filePath(u"default.store"_s));
    ModelContext &context = container->mainContext();
    const QString path = folder.filePath(u"voices.json"_s);

    // Nobody named with prints: nothing is written.
    Speaker unnamed = person(u"Анна Петрова"_s, {{1.0f, 2.0f}}, false);
    context.insert(unnamed);
    context.save();
    EXPECT_FALSE(VoiceprintExchange::exportToFile(context, path, exportMoment));
    EXPECT_FALSE(QFileInfo::exists(path));

    // An existing file open to everybody is replaced by an owner-only one.
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    }
    unnamed.setIsNamed(true);
    context.save();
    EXPECT_TRUE(VoiceprintExchange::exportToFile(context, path, exportMoment));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(folder.path()).entryList({u".voices.json*"_s}, QDir::Files | QDir::Hidden), QStringList{});
    const VoiceprintExportFile read = VoiceprintExchange::readFile(path);
    ASSERT_EQ(read.people.size(), 1);
    EXPECT_EQ(read.people[0].name, u"Анна Петрова"_s);
    EXPECT_EQ(VoiceprintExchange::floats(read.people[0].voiceprints[0].embedding), (Vector{1.0f, 2.0f}));

    // A folder that does not exist.
    EXPECT_TRUE(failureOf<VoiceprintExchange::FileError>(
                    [&] { VoiceprintExchange::exportToFile(context, folder.filePath(u"no/voices.json"_s), exportMoment); })
                    .startsWith(u"Не удалось сохранить файл «voices.json»."_s));

    // Reading: a missing file, and a file above 64 MiB, refused before it is parsed.
    const QString missing = failureOf<VoiceprintExchange::FileError>(
        [&] { VoiceprintExchange::readFile(folder.filePath(u"missing.json"_s)); });
    EXPECT_EQ(missing, u"Не удалось прочитать файл «missing.json»."_s);
    const QString large = folder.filePath(u"large.json"_s);
    QFile::copy(path, large);
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(VoiceprintExchange::maximumFileSize + 1));
    }
    EXPECT_EQ(failureOf<VoiceprintExchange::FileError>([&] { VoiceprintExchange::readFile(large); }),
              u"Не удалось прочитать файл «large.json»."_s);
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(VoiceprintExchange::maximumFileSize));
    }
    // Exactly the limit is read (and then fails as JSON with trailing zero bytes).
    EXPECT_TRUE(failureOf<VoiceprintExchange::FormatError>([&] { VoiceprintExchange::readFile(large); })
                    .startsWith(u"Не удалось прочитать файл голосовых отпечатков"_s));
}

TEST(VoiceprintExchange, SuggestedFileName)
{
    const Date now = Date::fromDateTime(QDateTime(QDate(2026, 3, 9), QTime(12, 0)));
    EXPECT_EQ(VoiceprintExchange::suggestedFileName(now), u"sayloom-voices-2026-03-09.json"_s);
}
