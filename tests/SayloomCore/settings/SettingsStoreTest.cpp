#include "settings/EphemeralDefaults.h"
#include "settings/PersistentSettingsStore.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QPoint>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <thread>

using namespace sayloom;

namespace {

QVariantList texts(std::initializer_list<const char *> items)
{
    QVariantList list;
    for (const char *item : items)
        list.append(QVariant(QString::fromUtf8(item)));
    return list;
}

int permissionsOf(const QString &path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return int(info.st_mode & 0777);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

// ---- In-memory store ----------------------------------------------------------------------------

TEST(EphemeralDefaults, StoredValueWinsOverRegisteredUntilRemoved)
{
    EphemeralDefaults store;
    store.registerDefaults({{QStringLiteral("k"), QVariant(QStringLiteral("registered"))}});
    store.registerDefaults({{QStringLiteral("k"), QVariant(QStringLiteral("registered again"))}});
    EXPECT_EQ(store.string(QStringLiteral("k")), QStringLiteral("registered again"));

    store.setString(QStringLiteral("k"), QStringLiteral("stored"));
    EXPECT_EQ(store.string(QStringLiteral("k")), QStringLiteral("stored"));

    store.removeObject(QStringLiteral("k"));
    EXPECT_EQ(store.string(QStringLiteral("k")), QStringLiteral("registered again"));
}

TEST(EphemeralDefaults, WritesAndRemovalsSignalButDomainChangesDoNot)
{
    EphemeralDefaults store;
    int signals = 0;
    QObject::connect(&store, &SettingsStore::changed, [&signals] { ++signals; });
    store.setBool(QStringLiteral("a"), true);
    store.setObject(QStringLiteral("a"), QVariant()); // a missing value removes the key
    EXPECT_FALSE(store.contains(QStringLiteral("a")));
    store.removeObject(QStringLiteral("never-written"));
    EXPECT_EQ(signals, 3);

    store.registerDefaults({{QStringLiteral("r"), QVariant(1)}});
    store.setPersistentDomain({{QStringLiteral("p"), QVariant(2)}});
    EXPECT_EQ(store.integerValue(QStringLiteral("p")), 2);
    store.removePersistentDomain();
    EXPECT_EQ(signals, 3);
    EXPECT_FALSE(store.contains(QStringLiteral("p")));
    EXPECT_EQ(store.integerValue(QStringLiteral("r")), 1); // registered values survive
}

TEST(EphemeralDefaults, DictionaryRepresentationMergesButPersistentDomainHoldsOnlyStored)
{
    EphemeralDefaults store;
    store.registerDefaults({{QStringLiteral("only-registered"), QVariant(true)}});
    EXPECT_EQ(store.dictionaryRepresentation().keys(), QStringList{QStringLiteral("only-registered")});
    EXPECT_TRUE(store.persistentDomain().isEmpty());

    store.setInteger(QStringLiteral("only-registered"), 7);
    EXPECT_EQ(store.dictionaryRepresentation().value(QStringLiteral("only-registered")), QVariant(qlonglong(7)));
}

TEST(EphemeralDefaults, TwoStoresShareNothing)
{
    EphemeralDefaults first;
    EphemeralDefaults second;
    first.setString(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_FALSE(second.contains(QStringLiteral("k")));
}

TEST(EphemeralDefaults, RefusesValuesItCannotKeep)
{
    EphemeralDefaults store;
    EXPECT_THROW(store.setObject(QStringLiteral("k"), QVariant::fromValue(QPoint(1, 2))), SettingsError);
    EXPECT_THROW(store.setObject(QStringLiteral("k"), QVariant(QVariantList{QVariant(QPoint(1, 2))})), SettingsError);
    EXPECT_FALSE(store.contains(QStringLiteral("k")));
}

// ---- Typed reads --------------------------------------------------------------------------------

struct TypedReadCase {
    const char *name;
    QVariant stored;
    bool boolValue;
    double doubleValue;
    qint64 integerValue;
    std::optional<QString> string;
};

TEST(SettingsStore, TypedReadsConvertLikeADefaultsStore)
{
    const std::vector<TypedReadCase> cases = {
        {"absent", QVariant(), false, 0.0, 0, std::nullopt},
        {"Boolean true", QVariant(true), true, 1.0, 1, QStringLiteral("1")},
        {"Boolean false", QVariant(false), false, 0.0, 0, QStringLiteral("0")},
        {"integer 1", QVariant(qlonglong(1)), true, 1.0, 1, QStringLiteral("1")},
        {"integer -5", QVariant(qlonglong(-5)), true, -5.0, -5, QStringLiteral("-5")},
        {"double 2.75", QVariant(2.75), true, 2.75, 2, QStringLiteral("2.75")},
        {"double 0", QVariant(0.0), false, 0.0, 0, QStringLiteral("0")},
        {"text true", QVariant(QStringLiteral("true")), true, 0.0, 0, QStringLiteral("true")},
        {"text false", QVariant(QStringLiteral("false")), false, 0.0, 0, QStringLiteral("false")},
        {"text YES", QVariant(QStringLiteral("YES")), true, 0.0, 0, QStringLiteral("YES")},
        {"text 0", QVariant(QStringLiteral("0")), false, 0.0, 0, QStringLiteral("0")},
        {"text ' 12.5abc'", QVariant(QStringLiteral(" 12.5abc")), true, 12.5, 12, QStringLiteral(" 12.5abc")},
        {"empty text", QVariant(QString()), false, 0.0, 0, QString()},
        {"bytes", QVariant(QByteArray("\x01\x02", 2)), false, 0.0, 0, std::nullopt},
        {"list", QVariant(texts({"a"})), false, 0.0, 0, std::nullopt},
    };
    for (const TypedReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        EphemeralDefaults store;
        if (c.stored.isValid())
            store.setObject(QStringLiteral("k"), c.stored);
        EXPECT_EQ(store.boolValue(QStringLiteral("k")), c.boolValue);
        EXPECT_DOUBLE_EQ(store.doubleValue(QStringLiteral("k")), c.doubleValue);
        EXPECT_EQ(store.integerValue(QStringLiteral("k")), c.integerValue);
        EXPECT_EQ(store.string(QStringLiteral("k")), c.string);
    }
}

TEST(SettingsStore, ListAndBytesReadsAnswerOnlyTheirOwnKind)
{
    EphemeralDefaults store;
    store.setStringList(QStringLiteral("texts"), {QStringLiteral("a"), QStringLiteral("b")});
    store.setObject(QStringLiteral("mixed"), QVariant(QVariantList{QVariant(QStringLiteral("a")), QVariant(1)}));
    store.setData(QStringLiteral("bytes"), QByteArray("xyz"));
    EXPECT_EQ(store.stringList(QStringLiteral("texts")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(store.stringList(QStringLiteral("mixed")), std::nullopt);
    EXPECT_EQ(store.stringList(QStringLiteral("bytes")), std::nullopt);
    EXPECT_EQ(store.data(QStringLiteral("bytes")), QByteArray("xyz"));
    EXPECT_EQ(store.data(QStringLiteral("texts")), std::nullopt);
}

// ---- File-backed store --------------------------------------------------------------------------

class PersistentSettingsStoreTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString path() const { return folder.filePath(QStringLiteral("Sayloom/settings.json")); }
};

TEST_F(PersistentSettingsStoreTest, EveryValueComesBackWithItsType)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1765958400123, Qt::UTC);
    QVariantMap nested{{QStringLiteral("n"), QVariant(qlonglong(1))}, {QStringLiteral("t"), QVariant(QStringLiteral("x"))}};
    {
        PersistentSettingsStore store(path());
        store.setBool(QStringLiteral("bool.false"), false);
        store.setString(QStringLiteral("text.false"), QStringLiteral("false"));
        store.setInteger(QStringLiteral("integer"), 9007199254740993LL); // not exact as a double
        store.setDouble(QStringLiteral("double.whole"), 2.0);
        store.setDouble(QStringLiteral("double.fraction"), 0.1);
        store.setString(QStringLiteral("text"), QStringLiteral("Привет, мир"));
        store.setData(QStringLiteral("bytes"), QByteArray("\x00\xff\x10", 3));
        store.setStringList(QStringLiteral("list"), {QStringLiteral("a"), QString()});
        store.setObject(QStringLiteral("dict"), QVariant(nested));
        store.setObject(QStringLiteral("date"), QVariant(when));
    }
    PersistentSettingsStore reread(path());
    const QVariantMap values = reread.persistentDomain();
    EXPECT_EQ(values.value(QStringLiteral("bool.false")).typeId(), QMetaType::Bool);
    EXPECT_EQ(values.value(QStringLiteral("bool.false")), QVariant(false));
    EXPECT_EQ(values.value(QStringLiteral("text.false")).typeId(), QMetaType::QString);
    EXPECT_EQ(values.value(QStringLiteral("integer")), QVariant(qlonglong(9007199254740993LL)));
    EXPECT_EQ(values.value(QStringLiteral("double.whole")).typeId(), QMetaType::Double);
    EXPECT_EQ(values.value(QStringLiteral("double.fraction")).toDouble(), 0.1);
    EXPECT_EQ(values.value(QStringLiteral("text")), QVariant(QStringLiteral("Привет, мир")));
    EXPECT_EQ(values.value(QStringLiteral("bytes")), QVariant(QByteArray("\x00\xff\x10", 3)));
    EXPECT_EQ(reread.stringList(QStringLiteral("list")), (QStringList{QStringLiteral("a"), QString()}));
    EXPECT_EQ(values.value(QStringLiteral("dict")).toMap(), nested);
    EXPECT_EQ(reread.date(QStringLiteral("date")), when);
}

TEST_F(PersistentSettingsStoreTest, FileAndFolderAreOwnerOnlyAndNoTemporaryFileIsLeft)
{
    PersistentSettingsStore store(path());
    store.setString(QStringLiteral("k"), QStringLiteral("v"));
    store.setString(QStringLiteral("k"), QStringLiteral("w"));
    EXPECT_EQ(permissionsOf(path()), 0600);
    EXPECT_EQ(permissionsOf(QFileInfo(path()).absolutePath()), 0700);
    const QStringList left = QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, (QStringList{QStringLiteral("settings.json"), QStringLiteral("settings.json.lock")}));
}

TEST_F(PersistentSettingsStoreTest, RemovingAKeyRemovesItFromTheFile)
{
    PersistentSettingsStore store(path());
    store.setBool(QStringLiteral("gone"), true);
    store.setBool(QStringLiteral("kept"), true);
    store.removeObject(QStringLiteral("gone"));
    PersistentSettingsStore reread(path());
    EXPECT_EQ(reread.persistentDomain().keys(), QStringList{QStringLiteral("kept")});
}

TEST_F(PersistentSettingsStoreTest, LaunchArgumentsOverlayTheRunButAreNeverWritten)
{
    writeFile(path(), R"({"format":1,"values":{"sayloom.autoStart":{"bool":true}}})");
    const QVariantMap arguments = PersistentSettingsStore::parseLaunchArguments(
        {QStringLiteral("-sayloom.autoStart"), QStringLiteral("false"), QStringLiteral("-sayloom.storage.dataDirectory"),
         QStringLiteral("/srv/copy")});
    PersistentSettingsStore store(path(), arguments);
    EXPECT_EQ(store.object(QStringLiteral("sayloom.autoStart")), QVariant(false));

    store.setBool(QStringLiteral("sayloom.autoStart"), true); // written, but the argument still wins
    store.setString(QStringLiteral("other"), QStringLiteral("x"));
    EXPECT_EQ(store.object(QStringLiteral("sayloom.autoStart")), QVariant(false));
    EXPECT_EQ(store.string(QStringLiteral("sayloom.storage.dataDirectory")), QStringLiteral("/srv/copy"));
    EXPECT_TRUE(store.dictionaryRepresentation().contains(QStringLiteral("sayloom.storage.dataDirectory")));

    PersistentSettingsStore afterwards(path());
    EXPECT_EQ(afterwards.object(QStringLiteral("sayloom.autoStart")), QVariant(true));
    EXPECT_FALSE(afterwards.contains(QStringLiteral("sayloom.storage.dataDirectory")));
    EXPECT_FALSE(readFile(path()).contains("/srv/copy"));
}

TEST(PersistentSettingsStoreArguments, ValuesTakeTheirNaturalType)
{
    const QVariantMap overlay = PersistentSettingsStore::parseLaunchArguments({
        QStringLiteral("--help"),
        QStringLiteral("-sayloom.flag"), QStringLiteral("true"),
        QStringLiteral("-sayloom.port"), QStringLiteral("8080"),
        QStringLiteral("-sayloom.hours"), QStringLiteral("1.5"),
        QStringLiteral("-sayloom.path"), QStringLiteral("/data/Sayloom 2"),
        QStringLiteral("-sayloom.word"), QStringLiteral("TRUE"),
        QStringLiteral("-other.key"), QStringLiteral("ignored"),
        QStringLiteral("-sayloom.dangling"),
    });
    EXPECT_EQ(overlay.value(QStringLiteral("sayloom.flag")), QVariant(true));
    EXPECT_EQ(overlay.value(QStringLiteral("sayloom.port")), QVariant(qlonglong(8080)));
    EXPECT_EQ(overlay.value(QStringLiteral("sayloom.hours")), QVariant(1.5));
    EXPECT_EQ(overlay.value(QStringLiteral("sayloom.path")), QVariant(QStringLiteral("/data/Sayloom 2")));
    EXPECT_EQ(overlay.value(QStringLiteral("sayloom.word")), QVariant(QStringLiteral("TRUE")));
    EXPECT_EQ(overlay.size(), 5);
}

TEST_F(PersistentSettingsStoreTest, AChangeMadeThroughAnotherStoreObjectIsSeenAndNotUndone)
{
    PersistentSettingsStore first(path());
    PersistentSettingsStore second(path());
    first.setString(QStringLiteral("a"), QStringLiteral("from first"));
    EXPECT_EQ(second.string(QStringLiteral("a")), QStringLiteral("from first"));
    second.setString(QStringLiteral("b"), QStringLiteral("from second"));
    first.setString(QStringLiteral("c"), QStringLiteral("first again"));
    PersistentSettingsStore reread(path());
    EXPECT_EQ(reread.persistentDomain().keys(),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST_F(PersistentSettingsStoreTest, ConcurrentWritersThroughSeparateStoresLoseNothing)
{
    // Two store objects on one file stand for two processes: each writes under the file lock.
    PersistentSettingsStore first(path());
    PersistentSettingsStore second(path());
    constexpr int writes = 40;
    std::thread one([&] {
        for (int i = 0; i < writes; ++i)
            first.setInteger(QStringLiteral("first.%1").arg(i), i);
    });
    std::thread two([&] {
        for (int i = 0; i < writes; ++i)
            second.setInteger(QStringLiteral("second.%1").arg(i), i);
    });
    one.join();
    two.join();
    PersistentSettingsStore reread(path());
    EXPECT_EQ(reread.persistentDomain().size(), 2 * writes);
}

TEST_F(PersistentSettingsStoreTest, AReaderSeesEveryVersionEvenWhenWritesFollowEachOtherClosely)
{
    // Versions of equal size written within one clock tick may even reuse the inode number of
    // the file they replace; the reader must still notice each of them.
    PersistentSettingsStore writer(path());
    PersistentSettingsStore reader(path());
    for (int i = 10; i < 90; ++i) {
        writer.setInteger(QStringLiteral("k"), i);
        ASSERT_EQ(reader.integerValue(QStringLiteral("k")), i);
    }
}

TEST_F(PersistentSettingsStoreTest, ADamagedFileIsMovedAsideNotOverwritten)
{
    writeFile(path(), "{ this is not json");
    PersistentSettingsStore store(path());
    EXPECT_TRUE(store.persistentDomain().isEmpty());
    EXPECT_EQ(readFile(path() + QStringLiteral(".damaged")), QByteArray("{ this is not json"));
    store.setBool(QStringLiteral("k"), true);
    EXPECT_EQ(readFile(path() + QStringLiteral(".damaged")), QByteArray("{ this is not json"));
}

TEST_F(PersistentSettingsStoreTest, AValueOfUnknownFormIsKeptThroughLaterWrites)
{
    writeFile(path(), R"({"format":1,"values":{"future":{"colour":"#fff"},"plain":{"string":"ok"}}})");
    PersistentSettingsStore store(path());
    EXPECT_FALSE(store.contains(QStringLiteral("future")));
    EXPECT_EQ(store.string(QStringLiteral("plain")), QStringLiteral("ok"));
    store.setBool(QStringLiteral("new"), true);
    const QByteArray text = readFile(path());
    EXPECT_TRUE(text.contains("\"colour\"")) << text.constData();
}

TEST(PersistentSettingsStoreCodec, MalformedValuesDoNotDecode)
{
    const char *malformed[] = {
        R"({"bool":"true"})", R"({"int":1.5})", R"({"int":18446744073709551615})", R"({"data":"***"})",
        R"({"string":1})", R"({"list":[{"bool":true},{"what":1}]})", R"({"bool":true,"int":1})", R"(true)",
    };
    for (const char *text : malformed) {
        SCOPED_TRACE(text);
        EXPECT_EQ(PersistentSettingsStore::decodeValue(nlohmann::json::parse(text)), std::nullopt);
    }
}
