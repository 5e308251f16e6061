// The transcript search index against SQLite FTS5 holding the same words and phonetic keys: building
// the documents of a generated Russian archive (sound-alikes included) against inserting the same
// lines into an FTS5 table in one transaction, and a table of queries (rare word, common word, two
// words, a sound-alike only, a speaker filter) on both sides, checking that both count the same
// matching lines. Also the index's memory.
//
// Environment: SAYLOOM_BENCH_MEETINGS (2,000 meetings), SAYLOOM_BENCH_LINES_PER_MEETING (500 lines),
// SAYLOOM_BENCH_ROUNDS (20 runs of each query on each side after one untimed run; one build of each side
// per 10 rounds).

#include "people/PhoneticKey.h"
#include "search/TranscriptSearchIndex.h"

#include "common/BenchFigure.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;
using namespace sayloom;

namespace {

int meetingCount = 2000;
int linesPerMeeting = 500;
int rounds = 20;

struct Line {
    int meeting = 0;
    QString speaker;
    double start = 0;
    QString text;
};

QStringList vocabulary;
QStringList speakers;
std::vector<Line> lines;

// Russian-looking words from syllables, a few thousand of them, used with a Zipf-like frequency.
void generateArchive()
{
    std::mt19937 random(20261217);
    const QString consonants = u"бвгджзклмнпрстфхцчшщ"_s;
    const QString vowels = u"аеиоуыяю"_s;
    QSet<QString> seen;
    while (vocabulary.size() < 6000) {
        QString word;
        const int syllables = 1 + int(random() % 4);
        for (int s = 0; s < syllables; ++s) {
            word += consonants[int(random() % consonants.size())];
            word += vowels[int(random() % vowels.size())];
        }
        if (word.size() >= 3 && !seen.contains(word)) {
            seen.insert(word);
            vocabulary.append(word);
        }
    }
    const QStringList first{u"Анна"_s, u"Борис"_s, u"Вера"_s, u"Глеб"_s, u"Дарья"_s, u"Егор"_s, u"Жанна"_s, u"Захар"_s};
    const QStringList last{u"Орлова"_s, u"Котов"_s, u"Лисина"_s, u"Волков"_s, u"Зайцева"_s, u"Бобров"_s, u"Соколова"_s, u"Ежов"_s};
    for (qsizetype i = 0; i < first.size(); ++i)
        speakers.append(first[i] + u' ' + last[i]);

    // Harmonic weights: the first words are common, the last ones rare.
    std::vector<double> weights;
    for (qsizetype i = 0; i < vocabulary.size(); ++i)
        weights.push_back(1.0 / double(i + 1));
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    // Sound-alikes of names the model writes in Latin letters, as recognition hears them.
    const QStringList soundAlikes{u"кумыс"_s, u"джира"_s, u"конфлюенс"_s};

    lines.reserve(size_t(meetingCount) * size_t(linesPerMeeting));
    for (int m = 0; m < meetingCount; ++m) {
        for (int l = 0; l < linesPerMeeting; ++l) {
            Line line;
            line.meeting = m;
            line.speaker = speakers[int(random() % speakers.size())];
            line.start = l * 6.0;
            const int words = 4 + int(random() % 12);
            QStringList text;
            for (int w = 0; w < words; ++w)
                text.append(vocabulary[pick(random)]);
            if (random() % 200 == 0)
                text.insert(int(random() % text.size()), soundAlikes[int(random() % soundAlikes.size())]);
            text.first()[0] = text.first()[0].toUpper();
            line.text = text.join(u' ') + u'.';
            lines.push_back(std::move(line));
        }
    }
}

// ---- Ours ---------------------------------------------------------------------------------------

QList<QUuid> meetingIDs;
TranscriptSearchIndex *sharedIndex = nullptr;

// What a background build makes: the documents and their postings.
std::pair<TranscriptSearchIndex::DocumentMap, TranscriptSearchIndex::PostingsMap> buildDocuments()
{
    TranscriptSearchIndex::DocumentMap built;
    TranscriptSearchIndex::Memo memo;
    for (const Line &line : lines) {
        TranscriptSearchIndex::Document document;
        document.meetingID = meetingIDs[line.meeting];
        document.title = u"Встреча %1"_s.arg(line.meeting);
        document.date = Date(1'700'000'000 + line.meeting * 3600.0);
        document.speaker = line.speaker;
        document.start = line.start;
        document.text = line.text;
        document.tokens = TranscriptSearchIndex::tokenSet(line.text, memo);
        built[document.meetingID].append(std::move(document));
    }
    TranscriptSearchIndex::PostingsMap postings;
    for (auto it = built.cbegin(); it != built.cend(); ++it)
        postings.insert(it.key(), TranscriptSearchIndex::makePostings(it.value()));
    return {built, postings};
}

void oursBuild(benchmark::State &state)
{
    for (auto _ : state) {
        TranscriptSearchIndex fresh;
        const auto [built, postings] = buildDocuments();
        fresh.store(built, {}, fresh.generation(), postings);
        benchmark::DoNotOptimize(fresh.cache().size());
        state.PauseTiming();
        fresh.invalidate();
        state.ResumeTiming();
    }
}

// ---- FTS5 ---------------------------------------------------------------------------------------

sqlite3 *fts = nullptr;

// Phonetic keys as FTS5 tokens: the marker symbols are separators to its tokenizer, so they
// become letter prefixes that no generated word has.
QString ftsKey(const QString &key)
{
    if (key.startsWith(PhoneticKey::approximatePrefix))
        return u"zqa"_s + key.mid(PhoneticKey::approximatePrefix.size());
    return u"zql"_s + key.mid(PhoneticKey::loosePrefix.size());
}

void check(int status, const char *what)
{
    if (status != SQLITE_OK && status != SQLITE_DONE && status != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s: %s\n", what, fts ? sqlite3_errmsg(fts) : "");
        std::exit(1);
    }
}

sqlite3 *buildFts()
{
    sqlite3 *db = nullptr;
    check(sqlite3_open(":memory:", &db), "open");
    check(sqlite3_exec(db, "CREATE VIRTUAL TABLE lines USING fts5(speaker UNINDEXED, meeting UNINDEXED, body, keys, "
                           "tokenize='unicode61 remove_diacritics 0')",
                       nullptr, nullptr, nullptr),
          "create");
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), "begin");
    sqlite3_stmt *insert = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO lines(speaker, meeting, body, keys) VALUES (?, ?, ?, ?)", -1, &insert, nullptr), "prepare");
    TranscriptSearchIndex::Memo memo;
    for (const Line &line : lines) {
        QStringList keys;
        for (const QString &word : TranscriptSearchIndex::tokenize(line.text)) {
            auto known = memo.find(word);
            if (known == memo.end()) {
                QSet<QString> wordKeys;
                PhoneticKey::indexKeys(word, wordKeys);
                known = memo.insert(word, wordKeys);
            }
            for (const QString &key : known.value())
                keys.append(ftsKey(key));
        }
        const QByteArray speaker = line.speaker.toUtf8(), body = line.text.toUtf8(), keyText = keys.join(u' ').toUtf8();
        sqlite3_bind_text(insert, 1, speaker.constData(), int(speaker.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, line.meeting);
        sqlite3_bind_text(insert, 3, body.constData(), int(body.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, keyText.constData(), int(keyText.size()), SQLITE_TRANSIENT);
        check(sqlite3_step(insert), "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
    return db;
}

void ftsBuild(benchmark::State &state)
{
    for (auto _ : state) {
        sqlite3 *db = buildFts();
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

// The FTS5 form of our query: any term, each as its word or one of its sound-alike keys.
QString ftsQuery(const QString &query)
{
    QStringList terms;
    for (const auto &term : TranscriptSearchIndex::expandQuery(query).terms) {
        QStringList alternatives{u"body:\""_s + term.exact + u'"'};
        for (const QString &key : term.keys)
            alternatives.append(u"keys:\""_s + ftsKey(key) + u'"');
        terms.append(u'(' + alternatives.join(u" OR "_s) + u')');
    }
    return terms.join(u" OR "_s);
}

// ---- Queries ------------------------------------------------------------------------------------

struct Query {
    std::string name;
    QString text;
    std::optional<QString> speaker;
};

std::vector<Query> queries;
std::map<std::string, std::vector<double>> oursTimes, peerTimes;
std::map<std::string, std::pair<qint64, qint64>> counts;   // ours, FTS5

void oursQuery(benchmark::State &state, const Query *query)
{
    const TranscriptSearchIndex::Corpus documents = sharedIndex->cachedCorpus(meetingIDs);
    // One untimed run first, on both sides: the figures are of a warm index.
    benchmark::DoNotOptimize(TranscriptSearchIndex::search(query->text, documents, 20, query->speaker).counts.total);
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const auto found = TranscriptSearchIndex::search(query->text, documents, 20, query->speaker);
        oursTimes[query->name].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        counts[query->name].first = found.counts.total;
        benchmark::DoNotOptimize(found.hits.size());
    }
}

// The same work on FTS5: count every match and take the 20 best by rank.
void ftsQueryRun(benchmark::State &state, const Query *query)
{
    const QByteArray match = ftsQuery(query->text).toUtf8();
    const QByteArray speaker = query->speaker.value_or(QString()).toUtf8();
    const char *filter = query->speaker ? " AND speaker = ?2" : "";
    sqlite3_stmt *count = nullptr;
    sqlite3_stmt *best = nullptr;
    check(sqlite3_prepare_v2(fts, (std::string("SELECT count(*) FROM lines WHERE lines MATCH ?1") + filter).c_str(), -1, &count, nullptr),
          "prepare count");
    check(sqlite3_prepare_v2(fts, (std::string("SELECT meeting, body FROM lines WHERE lines MATCH ?1") + filter + " ORDER BY rank LIMIT 20").c_str(),
                             -1, &best, nullptr),
          "prepare best");
    auto runOnce = [&] {
        qint64 total = 0;
        for (sqlite3_stmt *statement : {count, best}) {
            sqlite3_bind_text(statement, 1, match.constData(), int(match.size()), SQLITE_STATIC);
            if (query->speaker)
                sqlite3_bind_text(statement, 2, speaker.constData(), int(speaker.size()), SQLITE_STATIC);
            while (sqlite3_step(statement) == SQLITE_ROW) {
                if (statement == count)
                    total = sqlite3_column_int64(statement, 0);
            }
            sqlite3_reset(statement);
        }
        return total;
    };
    // One untimed run first, on both sides: the figures are of a warm index.
    counts[query->name].second = runOnce();
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        counts[query->name].second = runOnce();
        peerTimes[query->name].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    sqlite3_finalize(count);
    sqlite3_finalize(best);
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(std::ceil(fraction * double(values.size())) - 1));
    return values[at];
}

double residentMegabytes()
{
    QFile status(u"/proc/self/statm"_s);
    if (!status.open(QIODevice::ReadOnly))
        return NAN;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : NAN;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    meetingCount = bench::environmentNumber("SAYLOOM_BENCH_MEETINGS", meetingCount);
    linesPerMeeting = bench::environmentNumber("SAYLOOM_BENCH_LINES_PER_MEETING", linesPerMeeting);
    rounds = bench::environmentNumber("SAYLOOM_BENCH_ROUNDS", rounds);
    generateArchive();
    for (int m = 0; m < meetingCount; ++m)
        meetingIDs.append(QUuid::createUuid());

    // The index of the runs, and its memory: resident size before and after it was filled.
    const double before = residentMegabytes();
    TranscriptSearchIndex shared;
    {
        const auto [built, postings] = buildDocuments();
        shared.store(built, {}, shared.generation(), postings);
    }
    const double memory = residentMegabytes() - before;
    sharedIndex = &shared;
    fts = buildFts();

    const QString rare = vocabulary[4000];
    const QString common = vocabulary[0];
    queries = {
        {"rare word", rare, std::nullopt},
        {"common word", common, std::nullopt},
        {"two words", vocabulary[10] + u' ' + vocabulary[300], std::nullopt},
        {"sound-alike only", u"QMS"_s, std::nullopt},
        {"speaker filter", vocabulary[5], speakers[2]},
    };

    const int builds = std::max(1, rounds / 10);
    benchmark::RegisterBenchmark("Build/ours", oursBuild)->Unit(benchmark::kMillisecond)->Iterations(builds);
    benchmark::RegisterBenchmark("Build/fts5", ftsBuild)->Unit(benchmark::kMillisecond)->Iterations(builds);
    for (const Query &query : queries) {
        benchmark::RegisterBenchmark(("Query/" + query.name + "/ours").c_str(), oursQuery, &query)
            ->Unit(benchmark::kMillisecond)->Iterations(rounds);
        benchmark::RegisterBenchmark(("Query/" + query.name + "/fts5").c_str(), ftsQueryRun, &query)
            ->Unit(benchmark::kMillisecond)->Iterations(rounds);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::RunCollector runs;
    benchmark::RunSpecifiedBenchmarks(&runs);
    benchmark::Shutdown();

    const std::string input = std::to_string(meetingCount) + " meetings, " + std::to_string(lines.size()) + " lines";
    bench::Figure build("search", "build the index from the lines, vs FTS5 insert in one transaction", input, 1, "ms");
    build.ours = runs.milliseconds("Build/ours").value_or(NAN);
    build.peer = runs.milliseconds("Build/fts5");
    bench::printFigure(build.ratioAtMost(2.0, "<= 2x"));
    bool countsAgree = true;
    for (const Query &query : queries) {
        for (const auto &[label, fraction] : {std::pair{"p50", 0.5}, std::pair{"p95", 0.95}}) {
            bench::Figure figure("search", "query " + query.name + " " + label + ", vs FTS5", input, 1, "ms");
            figure.ours = percentile(oursTimes[query.name], fraction);
            if (!peerTimes[query.name].empty())
                figure.peer = percentile(peerTimes[query.name], fraction);
            bench::printFigure(figure.ratioAtMost(1.0, "< 1x"));
        }
        const auto [ours, peer] = counts[query.name];
        std::fprintf(stderr, "counts of \"%s\": ours %lld, FTS5 %lld\n", query.name.c_str(), (long long)ours, (long long)peer);
        countsAgree = countsAgree && ours == peer;
    }
    bench::Figure agree("search", "matching lines counted alike by both (1 = every query)", input, 1, "bool");
    agree.ours = countsAgree ? 1 : 0;
    agree.noTarget();
    agree.target = "= 1";
    agree.holds = countsAgree;
    bench::printFigure(agree);
    bench::Figure resident("search", "resident memory of the filled index", input, 1, "MB");
    resident.ours = memory;
    bench::printFigure(resident.noTarget());
    sqlite3_close(fts);
    return countsAgree ? 0 : 1;
}
