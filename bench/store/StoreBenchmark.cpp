// The store layer against plain SQLite with prepared statements doing the same work in one
// transaction: inserting the lines of one meeting in one save, fetching them back sorted by
// start, and opening a store of meetings to list them with the list fields only.
//
// Environment: SAYLOOM_BENCH_LINES (100,000 lines), SAYLOOM_BENCH_MEETINGS (10,000 meetings),
// SAYLOOM_BENCH_ROUNDS (5 runs of each side; twice as many for the quick listing).

#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/Record.h"

#include "common/BenchFigure.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;
using namespace sayloom;

namespace {

int lineCount = 100000;
int meetingCount = 10000;

class BenchUtterance;

class BenchMeeting : public Record {
public:
    enum Property {
        Id, Title, StartedAt, Duration, ProcessingState, AudioFolder, IsFavorite, Summary, SummaryEditedByUser,
        RecognitionLog, MicTrackTruncated, SystemTrackTruncated, SystemTrackGapSeconds, SourceApp, ImportedSourceName,
        MicGateData, CalendarEventTitle, CallRosterData, CallRosterService, HasImproved, Utterances
    };
    static const EntitySchema &schemaMetadata();
    BenchMeeting(QUuid id, QString title, Date startedAt) : Record(schemaMetadata())
    {
        initialize(Id, id);
        initialize(Title, title);
        initialize(StartedAt, startedAt);
        initialize(Duration, 3600.0);
        initialize(ProcessingState, u"done"_s);
    }
    explicit BenchMeeting(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}
    QUuid id() const { return get<QUuid>(Id); }
    QString title() const { return get<QString>(Title); }
    Date startedAt() const { return get<Date>(StartedAt); }
    double duration() const { return get<double>(Duration); }
    bool isFavorite() const { return get<bool>(IsFavorite); }
    std::optional<QString> summary() const { return get<std::optional<QString>>(Summary); }
    void setRecognitionLog(const QString &log) { set(RecognitionLog, std::optional<QString>(log)); }
    void setMicGateData(const QByteArray &data) { set(MicGateData, std::optional<QByteArray>(data)); }
};

class BenchUtterance : public Record {
public:
    enum Property { Id, Start, End, Text, CorrectedText, RecognitionDistance, Embedding, Speaker, Meeting };
    static const EntitySchema &schemaMetadata();
    BenchUtterance(QUuid id, double start, double end, QString text) : Record(schemaMetadata())
    {
        initialize(Id, id);
        initialize(Start, start);
        initialize(End, end);
        initialize(Text, text);
    }
    explicit BenchUtterance(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}
    double start() const { return get<double>(Start); }
    QString text() const { return get<QString>(Text); }
    void setMeeting(const BenchMeeting &meeting) { setToOne(Meeting, meeting); }
    void setEmbedding(const QByteArray &data) { set(Embedding, std::optional<QByteArray>(data)); }
};

class BenchSpeaker : public Record {
public:
    enum Property { Id, Name };
    static const EntitySchema &schemaMetadata()
    {
        static const EntitySchema schema = EntitySchema::Builder(u"Speaker"_s)
                                               .attribute(Id, u"id"_s, PropertyType::Uuid)
                                               .attribute(Name, u"name"_s, PropertyType::Text)
                                               .build();
        return schema;
    }
};

const EntitySchema &BenchMeeting::schemaMetadata()
{
    static const EntitySchema schema =
        EntitySchema::Builder(u"Meeting"_s)
            .attribute(Id, u"id"_s, PropertyType::Uuid)
            .attribute(Title, u"title"_s, PropertyType::Text)
            .attribute(StartedAt, u"startedAt"_s, PropertyType::Date)
            .attribute(Duration, u"duration"_s, PropertyType::Double)
            .attribute(ProcessingState, u"processingState"_s, PropertyType::Text)
            .optional(AudioFolder, u"audioFolder"_s, PropertyType::Text)
            .attribute(IsFavorite, u"isFavorite"_s, PropertyType::Bool, Value(false))
            .optional(Summary, u"summary"_s, PropertyType::Text)
            .attribute(SummaryEditedByUser, u"summaryEditedByUser"_s, PropertyType::Bool, Value(false))
            .optional(RecognitionLog, u"recognitionLog"_s, PropertyType::Text)
            .attribute(MicTrackTruncated, u"micTrackTruncated"_s, PropertyType::Bool, Value(false))
            .attribute(SystemTrackTruncated, u"systemTrackTruncated"_s, PropertyType::Bool, Value(false))
            .attribute(SystemTrackGapSeconds, u"systemTrackGapSeconds"_s, PropertyType::Double, Value(0.0))
            .attribute(SourceApp, u"sourceApp"_s, PropertyType::Text, Value(u""_s))
            .attribute(ImportedSourceName, u"importedSourceName"_s, PropertyType::Text, Value(u""_s))
            .optional(MicGateData, u"micGateData"_s, PropertyType::Bytes)
            .attribute(CalendarEventTitle, u"calendarEventTitle"_s, PropertyType::Text, Value(u""_s))
            .optional(CallRosterData, u"callRosterData"_s, PropertyType::Bytes)
            .attribute(CallRosterService, u"callRosterService"_s, PropertyType::Text, Value(u""_s))
            .attribute(HasImproved, u"hasImproved"_s, PropertyType::Bool, Value(false))
            .toMany(Utterances, u"utterances"_s, &BenchUtterance::schemaMetadata,
                    Relationship{DeleteRule::Cascade, u"meeting"_s})
            .build();
    return schema;
}

const EntitySchema &BenchUtterance::schemaMetadata()
{
    static const EntitySchema schema = EntitySchema::Builder(u"Utterance"_s)
                                           .attribute(Id, u"id"_s, PropertyType::Uuid)
                                           .attribute(Start, u"start"_s, PropertyType::Double)
                                           .attribute(End, u"end"_s, PropertyType::Double)
                                           .attribute(Text, u"text"_s, PropertyType::Text)
                                           .optional(CorrectedText, u"correctedText"_s, PropertyType::Text)
                                           .optional(RecognitionDistance, u"recognitionDistance"_s, PropertyType::Float)
                                           .optional(Embedding, u"embedding"_s, PropertyType::Bytes)
                                           .toOne(Speaker, u"speaker"_s, &BenchSpeaker::schemaMetadata)
                                           .toOne(Meeting, u"meeting"_s, &BenchMeeting::schemaMetadata)
                                           .build();
    return schema;
}

Schema benchSchema()
{
    return Schema{1, {&BenchMeeting::schemaMetadata, &BenchUtterance::schemaMetadata, &BenchSpeaker::schemaMetadata}, {}};
}

QTemporaryDir *temporary = nullptr;
int fileCounter = 0;

QString freshPath()
{
    return temporary->path() + u"/store-%1.store"_s.arg(++fileCounter);
}

void removeStore(const QString &path)
{
    for (const QString &suffix : {QString(), u"-wal"_s, u"-shm"_s})
        QFile::remove(path + suffix);
}

// The same line contents for both sides: start times out of order so that sorting does work.
double lineStart(int i)
{
    return double((i * 7919) % lineCount) * 0.5;
}
QString lineText(int i)
{
    return u"Реплика номер %1: обсуждаем план на неделю и сроки"_s.arg(i);
}
QByteArray embeddingBytes()
{
    return QByteArray(256 * 4, '\x3f');
}

void uuidBytes(const QUuid &uuid, unsigned char out[16])
{
    QByteArray bytes = uuid.toRfc4122();
    std::memcpy(out, bytes.constData(), 16);
}

sqlite3 *openPlain(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    return db;
}

void bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    sqlite3_bind_text16(statement, index, text.utf16(), int(text.size() * 2), SQLITE_STATIC);
}

// ---- inserting 100,000 lines of one meeting in one save ----

void layerInsert(benchmark::State &state)
{
    QByteArray embedding = embeddingBytes();
    for (auto _ : state) {
        state.PauseTiming();
        QString path = freshPath();
        auto container = ModelContainer::open(benchSchema(), path);
        state.ResumeTiming();
        ModelContext &context = container->mainContext();
        BenchMeeting meeting(QUuid::createUuid(), u"Планёрка"_s, Date(1700000000));
        context.insert(meeting);
        for (int i = 0; i < lineCount; ++i) {
            BenchUtterance line(QUuid::createUuid(), lineStart(i), lineStart(i) + 0.4, lineText(i));
            line.setEmbedding(embedding);
            line.setMeeting(meeting);
        }
        context.save();
        state.PauseTiming();
        container.reset();
        QCoreApplication::processEvents();
        removeStore(path);
        state.ResumeTiming();
    }
}

void plainInsert(benchmark::State &state)
{
    QByteArray embedding = embeddingBytes();
    for (auto _ : state) {
        state.PauseTiming();
        QString path = freshPath();
        ModelContainer::open(benchSchema(), path).reset();   // the same tables
        QCoreApplication::processEvents();
        state.ResumeTiming();
        sqlite3 *db = openPlain(path);
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt *meeting = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO ZMEETING (Z_PK, ZID, ZTITLE, ZSTARTEDAT, ZDURATION, ZPROCESSINGSTATE, ZISFAVORITE, "
                           "ZSUMMARYEDITEDBYUSER, ZMICTRACKTRUNCATED, ZSYSTEMTRACKTRUNCATED, ZSYSTEMTRACKGAPSECONDS, "
                           "ZSOURCEAPP, ZIMPORTEDSOURCENAME, ZCALENDAREVENTTITLE, ZCALLROSTERSERVICE, ZHASIMPROVED) "
                           "VALUES (1, ?1, ?2, ?3, 3600, 'done', 0, 0, 0, 0, 0, '', '', '', '', 0)",
                           -1, &meeting, nullptr);
        unsigned char id[16];
        uuidBytes(QUuid::createUuid(), id);
        sqlite3_bind_blob(meeting, 1, id, 16, SQLITE_TRANSIENT);
        QString title = u"Планёрка"_s;
        bindText(meeting, 2, title);
        sqlite3_bind_double(meeting, 3, 1700000000);
        sqlite3_step(meeting);
        sqlite3_finalize(meeting);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO ZUTTERANCE (Z_PK, ZID, ZSTART, ZEND, ZTEXT, ZCORRECTEDTEXT, ZRECOGNITIONDISTANCE, "
                           "ZEMBEDDING, ZSPEAKER, ZMEETING) VALUES (?1, ?2, ?3, ?4, ?5, NULL, NULL, ?6, NULL, 1)",
                           -1, &insert, nullptr);
        for (int i = 0; i < lineCount; ++i) {
            QString text = lineText(i);
            uuidBytes(QUuid::createUuid(), id);
            sqlite3_bind_int64(insert, 1, i + 1);
            sqlite3_bind_blob(insert, 2, id, 16, SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 3, lineStart(i));
            sqlite3_bind_double(insert, 4, lineStart(i) + 0.4);
            bindText(insert, 5, text);
            sqlite3_bind_blob(insert, 6, embedding.constData(), int(embedding.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        state.PauseTiming();
        removeStore(path);
        state.ResumeTiming();
    }
}

// ---- fetching them back sorted by start ----

struct LinesStore {
    QString path;
    QUuid meetingId;
};

const LinesStore &linesStore()
{
    static LinesStore store = [] {
        LinesStore made{freshPath(), QUuid::createUuid()};
        auto container = ModelContainer::open(benchSchema(), made.path);
        BenchMeeting meeting(made.meetingId, u"Планёрка"_s, Date(1700000000));
        container->mainContext().insert(meeting);
        QByteArray embedding = embeddingBytes();
        for (int i = 0; i < lineCount; ++i) {
            BenchUtterance line(QUuid::createUuid(), lineStart(i), lineStart(i) + 0.4, lineText(i));
            line.setEmbedding(embedding);
            line.setMeeting(meeting);
        }
        container->mainContext().save();
        return made;
    }();
    return store;
}

void layerFetchSorted(benchmark::State &state)
{
    const LinesStore &store = linesStore();
    auto container = ModelContainer::open(benchSchema(), store.path);
    double checksum = 0;
    for (auto _ : state) {
        auto context = container->makeContext();   // a fresh connection and identity map
        FetchDescriptor<BenchUtterance> descriptor;
        descriptor.predicate = Predicate::equal(u"meeting.id"_s, store.meetingId);
        descriptor.sortBy = {{u"start"_s, true}};
        QList<BenchUtterance> lines = context->fetch(descriptor);
        checksum += lines.first().start() + double(lines.size());
        benchmark::DoNotOptimize(lines);
        state.PauseTiming();
        lines.clear();
        context.reset();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(checksum);
}

struct PlainLine {
    QUuid id;
    double start = 0, end = 0;
    QString text;
    std::optional<QString> correctedText;
    std::optional<double> recognitionDistance;
    std::optional<QByteArray> embedding;
    qint64 speaker = 0, meeting = 0;
};

void plainFetchSorted(benchmark::State &state)
{
    const LinesStore &store = linesStore();
    QByteArray meetingId = store.meetingId.toRfc4122();
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(store.path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt *select = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT Z_PK, ZID, ZSTART, ZEND, ZTEXT, ZCORRECTEDTEXT, ZRECOGNITIONDISTANCE, ZEMBEDDING, "
                           "ZSPEAKER, ZMEETING FROM ZUTTERANCE WHERE ZMEETING IN (SELECT Z_PK FROM ZMEETING WHERE ZID IS ?1) "
                           "ORDER BY ZSTART ASC",
                           -1, &select, nullptr);
        sqlite3_bind_blob(select, 1, meetingId.constData(), 16, SQLITE_STATIC);
        std::vector<PlainLine> lines;
        while (sqlite3_step(select) == SQLITE_ROW) {
            PlainLine line;
            line.id = QUuid::fromRfc4122(QByteArrayView(static_cast<const char *>(sqlite3_column_blob(select, 1)), 16));
            line.start = sqlite3_column_double(select, 2);
            line.end = sqlite3_column_double(select, 3);
            line.text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, 4)),
                                          sqlite3_column_bytes(select, 4));
            if (sqlite3_column_type(select, 5) != SQLITE_NULL)
                line.correctedText = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, 5)),
                                                       sqlite3_column_bytes(select, 5));
            if (sqlite3_column_type(select, 6) != SQLITE_NULL)
                line.recognitionDistance = sqlite3_column_double(select, 6);
            if (sqlite3_column_type(select, 7) != SQLITE_NULL)
                line.embedding = QByteArray(static_cast<const char *>(sqlite3_column_blob(select, 7)),
                                            sqlite3_column_bytes(select, 7));
            line.speaker = sqlite3_column_int64(select, 8);
            line.meeting = sqlite3_column_int64(select, 9);
            lines.push_back(std::move(line));
        }
        sqlite3_finalize(select);
        sqlite3_close(db);
        benchmark::DoNotOptimize(lines);
        state.PauseTiming();
        lines.clear();
        state.ResumeTiming();
    }
}

// ---- opening a store of 10,000 meetings and listing them with the list fields ----

const QStringList listFields{u"id"_s,          u"title"_s,           u"startedAt"_s,        u"duration"_s,
                             u"processingState"_s, u"audioFolder"_s, u"isFavorite"_s,       u"summary"_s,
                             u"summaryEditedByUser"_s, u"micTrackTruncated"_s, u"systemTrackTruncated"_s,
                             u"systemTrackGapSeconds"_s, u"sourceApp"_s, u"importedSourceName"_s,
                             u"calendarEventTitle"_s, u"callRosterService"_s, u"hasImproved"_s};

const QString &meetingsStore()
{
    static QString path = [] {
        QString made = freshPath();
        auto container = ModelContainer::open(benchSchema(), made);
        QString log = u"[pipeline] шаг обработки завершён\n"_s.repeated(40);
        QByteArray gate(2048, '\x20');
        for (int i = 0; i < meetingCount; ++i) {
            BenchMeeting meeting(QUuid::createUuid(), u"Встреча %1"_s.arg(i), Date(1700000000 + i * 3600.0));
            meeting.setRecognitionLog(log);
            meeting.setMicGateData(gate);
            container->mainContext().insert(meeting);
        }
        container->mainContext().save();
        return made;
    }();
    return path;
}

void layerOpenAndList(benchmark::State &state)
{
    const QString &path = meetingsStore();
    for (auto _ : state) {
        auto container = ModelContainer::open(benchSchema(), path);
        FetchDescriptor<BenchMeeting> descriptor;
        descriptor.sortBy = {{u"startedAt"_s, false}};
        descriptor.propertiesToFetch = listFields;
        QList<BenchMeeting> meetings = container->mainContext().fetch(descriptor);
        benchmark::DoNotOptimize(meetings);
        state.PauseTiming();
        meetings.clear();
        container.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

struct PlainMeeting {
    QUuid id;
    QString title;
    double startedAt = 0, duration = 0, gap = 0;
    QString processingState, sourceApp, importedSourceName, calendarEventTitle, callRosterService;
    std::optional<QString> audioFolder, summary;
    bool isFavorite = false, summaryEditedByUser = false, micTruncated = false, systemTruncated = false, hasImproved = false;
};

void plainOpenAndList(benchmark::State &state)
{
    const QString &path = meetingsStore();
    auto text = [](sqlite3_stmt *s, int c) {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)), sqlite3_column_bytes(s, c));
    };
    auto optionalText = [&](sqlite3_stmt *s, int c) -> std::optional<QString> {
        if (sqlite3_column_type(s, c) == SQLITE_NULL)
            return std::nullopt;
        return text(s, c);
    };
    for (auto _ : state) {
        sqlite3 *db = openPlain(path);
        sqlite3_stmt *select = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT Z_PK, ZID, ZTITLE, ZSTARTEDAT, ZDURATION, ZPROCESSINGSTATE, ZAUDIOFOLDER, ZISFAVORITE, "
                           "ZSUMMARY, ZSUMMARYEDITEDBYUSER, ZMICTRACKTRUNCATED, ZSYSTEMTRACKTRUNCATED, "
                           "ZSYSTEMTRACKGAPSECONDS, ZSOURCEAPP, ZIMPORTEDSOURCENAME, ZCALENDAREVENTTITLE, "
                           "ZCALLROSTERSERVICE, ZHASIMPROVED FROM ZMEETING ORDER BY ZSTARTEDAT DESC",
                           -1, &select, nullptr);
        std::vector<PlainMeeting> meetings;
        while (sqlite3_step(select) == SQLITE_ROW) {
            PlainMeeting m;
            m.id = QUuid::fromRfc4122(QByteArrayView(static_cast<const char *>(sqlite3_column_blob(select, 1)), 16));
            m.title = text(select, 2);
            m.startedAt = sqlite3_column_double(select, 3);
            m.duration = sqlite3_column_double(select, 4);
            m.processingState = text(select, 5);
            m.audioFolder = optionalText(select, 6);
            m.isFavorite = sqlite3_column_int(select, 7);
            m.summary = optionalText(select, 8);
            m.summaryEditedByUser = sqlite3_column_int(select, 9);
            m.micTruncated = sqlite3_column_int(select, 10);
            m.systemTruncated = sqlite3_column_int(select, 11);
            m.gap = sqlite3_column_double(select, 12);
            m.sourceApp = text(select, 13);
            m.importedSourceName = text(select, 14);
            m.calendarEventTitle = text(select, 15);
            m.callRosterService = text(select, 16);
            m.hasImproved = sqlite3_column_int(select, 17);
            meetings.push_back(std::move(m));
        }
        sqlite3_finalize(select);
        sqlite3_close(db);
        benchmark::DoNotOptimize(meetings);
    }
}

void printFigures(const bench::RunCollector &runs)
{
    const std::string lines = std::to_string(lineCount) + " lines, 1 KB embeddings";
    const std::string meetings = std::to_string(meetingCount) + " meetings";
    const auto figure = [&](const char *what, const std::string &input, const char *name) {
        bench::Figure f("store", what, input, 1, "ms");
        f.ours = runs.milliseconds(std::string(name) + "/layer").value_or(NAN);
        f.peer = runs.milliseconds(std::string(name) + "/plainSqlite");
        return f;
    };
    bench::printFigure(figure("insert the lines of one meeting in one save, vs plain SQLite", lines, "InsertLines")
                           .ratioAtMost(1.5, "<= 1.5x"));
    bench::printFigure(figure("fetch them back sorted by start, vs plain SQLite", lines, "FetchLinesSorted").ratioAtMost(1.5, "<= 1.5x"));
    bench::printFigure(figure("open the store and list meetings with list fields only, vs plain SQLite", meetings, "OpenAndListMeetings")
                           .ratioAtMost(2.0, "< 2x"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::tempPath() + u"/sayloom-store-bench-XXXXXX"_s);
    temporary = &dir;
    lineCount = bench::environmentNumber("SAYLOOM_BENCH_LINES", lineCount);
    meetingCount = bench::environmentNumber("SAYLOOM_BENCH_MEETINGS", meetingCount);
    const int rounds = bench::environmentNumber("SAYLOOM_BENCH_ROUNDS", 5);
    const auto add = [](const char *name, void (*function)(benchmark::State &), int iterations) {
        benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond)->Iterations(iterations);
    };
    add("InsertLines/layer", layerInsert, rounds);
    add("InsertLines/plainSqlite", plainInsert, rounds);
    add("FetchLinesSorted/layer", layerFetchSorted, rounds);
    add("FetchLinesSorted/plainSqlite", plainFetchSorted, rounds);
    add("OpenAndListMeetings/layer", layerOpenAndList, 2 * rounds);
    add("OpenAndListMeetings/plainSqlite", plainOpenAndList, 2 * rounds);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::RunCollector runs;
    benchmark::RunSpecifiedBenchmarks(&runs);
    benchmark::Shutdown();
    printFigures(runs);
    return 0;
}
