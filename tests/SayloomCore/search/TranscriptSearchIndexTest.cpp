#include "ArchiveFixture.h"
#include "TestSupport.h"

#include "appstate/MeetingTitles.h"
#include "foundation/UnicodeText.h"
#include "search/TranscriptDocumentBuilder.h"
#include "search/TranscriptSearchIndex.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

using Document = TranscriptSearchIndex::Document;
using Kind = Document::Kind;

Document document(const QString &text, Kind kind = Kind::transcript, const QString &speaker = u"Анна"_s, int meeting = 1)
{
    TranscriptSearchIndex::Memo memo;
    Document made;
    made.meetingID = fixedUuid(meeting);
    made.title = u"Встреча %1"_s.arg(meeting);
    made.date = Date(1'700'000'000 + meeting);
    made.speaker = kind == Kind::transcript ? speaker : QString();
    made.text = text;
    made.tokens = TranscriptSearchIndex::tokenSet(text, memo);
    made.kind = kind;
    return made;
}

QStringList snippets(const TranscriptSearchIndex::SearchResult &result)
{
    QStringList texts;
    for (const auto &hit : result.hits)
        texts.append(hit.snippet);
    return texts;
}

} // namespace

TEST(TranscriptSearchIndex, TokensAreLetterRunsOfTwoCharactersInCanonicalForm)
{
    // «й» and «ё» written with combining marks tokenise like the composed letters.
    const QString decomposed = u"Мои\u0306 е\u0308ж, a 5 12"_s;
    EXPECT_EQ(TranscriptSearchIndex::tokenize(decomposed), (QStringList{u"мой"_s, u"ёж"_s, u"12"_s}));
    EXPECT_EQ(TranscriptSearchIndex::tokenize(u"Мой ёж, a 5 12"_s), TranscriptSearchIndex::tokenize(decomposed));
    EXPECT_EQ(TranscriptSearchIndex::splitWords(u"«QMS»—v1.5, ok!"_s), (QStringList{u"QMS"_s, u"v1"_s, u"5"_s, u"ok"_s}));
    TranscriptSearchIndex::Memo memo;
    const TranscriptSearchIndex::TokenSet tokens = TranscriptSearchIndex::tokenSet(u"Кумыс кумыс"_s, memo);
    EXPECT_TRUE(tokens.contains(u"кумыс"_s));
    EXPECT_EQ(memo.size(), 1);
    for (const QString &token : tokens) {
        if (token != u"кумыс") {
            EXPECT_TRUE(token.startsWith(u"≈") || token.startsWith(u"≋")) << token.toStdString();
        }
    }
}

TEST(TranscriptSearchIndex, QueryExpansion)
{
    EXPECT_TRUE(TranscriptSearchIndex::expandQuery(u"a б , . !"_s).terms.isEmpty());
    const auto expanded = TranscriptSearchIndex::expandQuery(u"Бюджет бюджет БЮДЖЕТ план"_s);
    ASSERT_EQ(expanded.terms.size(), 2);
    EXPECT_EQ(expanded.terms[0].exact, u"бюджет"_s);
    EXPECT_EQ(expanded.terms[1].exact, u"план"_s);
    EXPECT_FALSE(expanded.terms[0].keys.isEmpty());
}

TEST(TranscriptSearchIndex, ScoresLiteralAndSoundAlikeWords)
{
    const auto terms = TranscriptSearchIndex::expandQuery(u"QMS бюджет"_s).terms;
    struct Case {
        const char *text;
        qint64 score;
        bool phonetic;
    };
    const Case cases[] = {
        {"обсудили бюджет", 2, false},
        {"внедряем кумыс", 1, true},
        {"кумыс и бюджет", 3, true},
        {"QMS и бюджет", 4, false},
        {"ничего общего", 0, false},
    };
    for (const Case &c : cases) {
        TranscriptSearchIndex::Memo memo;
        const TranscriptSearchIndex::TokenSet tokens = TranscriptSearchIndex::tokenSet(QString::fromUtf8(c.text), memo);
        EXPECT_EQ(TranscriptSearchIndex::score(tokens, terms), c.score) << c.text;
        EXPECT_EQ(TranscriptSearchIndex::isPhoneticOnly(tokens, terms), c.phonetic) << c.text;
    }
}

TEST(TranscriptSearchIndex, QmsFindsKumysOnlyBySound)
{
    const TranscriptSearchIndex::Documents documents{document(u"Переходим на кумыс в марте"_s, Kind::transcript, u"Анна"_s, 1),
                                                    document(u"Про QMS ни слова"_s, Kind::transcript, u"Анна"_s, 2),
                                                    document(u"Погода хорошая"_s)};
    // The abbreviation written in capitals finds the word heard in its place, by sound only.
    const auto found = TranscriptSearchIndex::search(u"QMS"_s, documents, 10);
    EXPECT_EQ(found.counts, (TranscriptSearchIndex::Counts{2, 1, 2}));
    ASSERT_EQ(found.hits.size(), 2);
    EXPECT_EQ(found.hits[0].snippet, u"Про QMS ни слова"_s);
    EXPECT_FALSE(found.hits[0].isPhonetic);
    EXPECT_EQ(found.hits[1].snippet, u"Переходим на кумыс в марте"_s);
    EXPECT_TRUE(found.hits[1].isPhonetic);

    const auto byAbbreviation = TranscriptSearchIndex::search(u"QMS"_s, {document(u"Переходим на кумыс"_s)}, 10);
    EXPECT_EQ(byAbbreviation.counts, (TranscriptSearchIndex::Counts{1, 0, 1}));
    ASSERT_EQ(byAbbreviation.hits.size(), 1);
    EXPECT_TRUE(byAbbreviation.hits[0].isPhonetic);
    EXPECT_EQ(byAbbreviation.hits[0].score, 1);
}

TEST(TranscriptSearchIndex, LimitsOrderAndSpeakerFilter)
{
    const TranscriptSearchIndex::Documents documents{
        document(u"бюджет"_s, Kind::title, {}, 1),        document(u"бюджет один"_s, Kind::transcript, u"Анна Петрова"_s, 1),
        document(u"бюджет два"_s, Kind::transcript, u"Борис"_s, 2), document(u"бюджет план"_s, Kind::transcript, u"Анна Иванова"_s, 2),
        document(u"бюджет три"_s, Kind::summary, {}, 3),
    };
    // Nothing kept, everything counted.
    for (qint64 limit : {0, -3}) {
        const auto found = TranscriptSearchIndex::search(u"бюджет"_s, documents, limit);
        EXPECT_TRUE(found.hits.isEmpty());
        EXPECT_EQ(found.counts, (TranscriptSearchIndex::Counts{5, 5, 3}));
    }
    // Equal scores keep document order; a later equal score does not displace the last hit.
    EXPECT_EQ(snippets(TranscriptSearchIndex::search(u"бюджет"_s, documents, 2)), (QStringList{u"бюджет"_s, u"бюджет один"_s}));
    // A higher score goes first.
    EXPECT_EQ(snippets(TranscriptSearchIndex::search(u"бюджет план"_s, documents, 2)), (QStringList{u"бюджет план"_s, u"бюджет"_s}));
    // Speaker words in any order; titles and summaries never match with a filter.
    const auto anna = TranscriptSearchIndex::search(u"бюджет"_s, documents, 10, u"анна"_s);
    EXPECT_EQ(snippets(anna), (QStringList{u"бюджет один"_s, u"бюджет план"_s}));
    EXPECT_EQ(anna.counts, (TranscriptSearchIndex::Counts{2, 2, 2}));
    EXPECT_EQ(TranscriptSearchIndex::search(u"бюджет"_s, documents, 10, u"Иванова, АННА"_s).counts.total, 1);
    for (const QString &blank : {u"   "_s, u" , ,"_s})
        EXPECT_EQ(TranscriptSearchIndex::search(u"бюджет"_s, documents, 10, blank).counts.total, 5);
}

TEST(TranscriptSearchIndex, SnippetsOfLongTitlesAndSummaries)
{
    // A 1000-character summary whose only literal match is a 5-letter word at offset 700.
    QString text(1000, u'ж');
    for (int i = 50; i < 1000; i += 50)
        text[i] = u' ';
    text.replace(700, 5, u"плана"_s);
    text[699] = u' ';
    text[705] = u' ';
    const auto found = TranscriptSearchIndex::search(u"плана"_s, {document(text, Kind::summary)}, 5);
    ASSERT_EQ(found.hits.size(), 1);
    EXPECT_EQ(found.hits[0].snippet, u"…"_s + text.mid(503, 400).trimmed() + u"…"_s);

    // A long summary that matched only by sound: its beginning.
    QString sound = u"кумыс "_s + QString(600, u'ю');
    const auto bySound = TranscriptSearchIndex::search(u"QMS"_s, {document(sound, Kind::summary)}, 5);
    ASSERT_EQ(bySound.hits.size(), 1);
    EXPECT_EQ(bySound.hits[0].snippet, sound.left(400).trimmed() + u"…"_s);

    // A long line stays whole.
    const QString line = u"бюджет "_s + QString(993, u'ы');
    EXPECT_EQ(TranscriptSearchIndex::search(u"бюджет"_s, {document(line)}, 5).hits[0].snippet, line);

    // Counts are in user-perceived characters.
    const QString decomposed = QString(10, u'x') + u"е\u0308"_s.repeated(10);
    EXPECT_EQ(TranscriptSearchIndex::snippet(decomposed, std::nullopt, 15), decomposed.left(20) + u"…"_s);
    EXPECT_EQ(TranscriptSearchIndex::snippet(u"короткий"_s, std::nullopt, 400), u"короткий"_s);
}

TEST(TranscriptSearchIndex, StoreRefusesAStaleGenerationAndIdlePurgeWaitsStrictly)
{
    double clock = 1000;
    TranscriptSearchIndex index([&clock] { return Date(clock); });
    EXPECT_FALSE(index.purgeIfIdle(Date(1e12), 900));   // empty: nothing to do
    EXPECT_EQ(index.generation(), 0);

    const qint64 start = index.generation();
    ASSERT_TRUE(index.store({{fixedUuid(1), {document(u"один"_s)}}}, {{fixedUuid(1), Date(5)}}, start));
    EXPECT_EQ(index.lastAccess(), Date(1000));
    index.invalidate();
    clock = 2000;
    EXPECT_FALSE(index.store({{fixedUuid(2), {}}}, {}, start));
    EXPECT_TRUE(index.cache().isEmpty());
    EXPECT_TRUE(index.cachedDates().isEmpty());
    EXPECT_EQ(index.lastAccess(), Date(1000));

    ASSERT_TRUE(index.store({{fixedUuid(2), {}}}, {}, index.generation()));
    EXPECT_EQ(index.cachedDates().value(fixedUuid(2)), TranscriptSearchIndex::distantPast);
    EXPECT_FALSE(index.purgeIfIdle(Date(2900), 900));
    EXPECT_EQ(index.cache().size(), 1);
    const qint64 before = index.generation();
    EXPECT_TRUE(index.purgeIfIdle(Date(2900.5), 900));
    EXPECT_TRUE(index.cache().isEmpty());
    EXPECT_EQ(index.generation(), before + 1);

    // Cached documents only; ids never indexed stay uncached.
    EXPECT_TRUE(index.cachedDocuments({fixedUuid(7)}).isEmpty());
    EXPECT_EQ(index.uncachedIDs({fixedUuid(7), fixedUuid(7)}), (QList<QUuid>{fixedUuid(7), fixedUuid(7)}));
}

TEST(TranscriptSearchIndex, CapEvictsTheOldestMeetingsOutsideTheStoredBatch)
{
    TranscriptSearchIndex index;
    TranscriptSearchIndex::DocumentMap batch;
    QHash<QUuid, Date> dates;
    for (int n = 1; n <= 5000; ++n) {
        batch.insert(fixedUuid(n), {});
        dates.insert(fixedUuid(n), Date(1000 + n));
    }
    ASSERT_TRUE(index.store(batch, dates, 0));
    EXPECT_EQ(index.cache().size(), 5000);
    // The 5001st meeting, older than all: the oldest of the others goes.
    ASSERT_TRUE(index.store({{fixedUuid(9000), {}}}, {{fixedUuid(9000), Date(1)}}, 0));
    EXPECT_EQ(index.cache().size(), 5000);
    EXPECT_TRUE(index.cache().contains(fixedUuid(9000)));
    EXPECT_FALSE(index.cache().contains(fixedUuid(1)));
    EXPECT_FALSE(index.cachedDates().contains(fixedUuid(1)));

    // A batch of 5001 into an empty index drops the oldest of the batch itself.
    TranscriptSearchIndex fresh;
    batch.insert(fixedUuid(9001), {});
    dates.insert(fixedUuid(9001), Date(2));
    ASSERT_TRUE(fresh.store(batch, dates, 0));
    EXPECT_EQ(fresh.cache().size(), 5000);
    EXPECT_FALSE(fresh.cache().contains(fixedUuid(9001)));
}

TEST(TranscriptSearchIndex, DocumentsOfStoredMeetings)
{
    LocalTimeZone zone(u"Europe/Moscow"_s);
    ArchiveFixture archive;
    const Speaker anna = archive.speaker(u"Анна"_s);
    const double start = 1'700'000'000;
    Meeting automatic = MeetingBuilder(archive, MeetingTitles::defaultMeetingTitle(Date(start)), start)
                            .line(30, 31, u"  вторая  "_s, anna)
                            .line(10, 11, u"первая"_s, std::nullopt, {}, u"исправленная"_s)
                            .line(40, 41, u"   "_s, anna)
                            .summary(u"  \n "_s, false)
                            .build();
    Meeting titled = MeetingBuilder(archive, u"  Бюджет  "_s, start + 60).summary(u" Итоги "_s, false).build();
    Meeting empty = MeetingBuilder(archive, MeetingTitles::defaultMeetingTitle(Date(start + 120)) + u"!"_s, start + 120).build();
    Meeting bare = MeetingBuilder(archive, u" \n "_s, start + 180).build();
    archive.context().save();

    TranscriptSearchIndex::TitleDateFormatter formatter;
    TranscriptSearchIndex::Memo memo;
    const auto lines = TranscriptSearchIndex::makeDocuments(automatic, formatter, memo);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].text, u"исправленная"_s);
    EXPECT_EQ(lines[0].speaker, u"?"_s);
    EXPECT_EQ(lines[0].start, 10);
    EXPECT_EQ(lines[1].text, u"вторая"_s);
    EXPECT_EQ(lines[1].speaker, u"Анна"_s);

    const auto meta = TranscriptSearchIndex::makeDocuments(titled, formatter, memo);
    ASSERT_EQ(meta.size(), 2);
    EXPECT_EQ(meta[0].kind, Kind::title);
    EXPECT_EQ(meta[0].text, u"Бюджет"_s);
    EXPECT_EQ(meta[0].title, u"  Бюджет  "_s);
    EXPECT_EQ(meta[1].kind, Kind::summary);
    EXPECT_EQ(meta[1].text, u"Итоги"_s);
    EXPECT_EQ(TranscriptSearchIndex::makeDocuments(empty, formatter, memo).size(), 1);   // a title that differs by a character
    EXPECT_TRUE(TranscriptSearchIndex::makeDocuments(bare, formatter, memo).isEmpty());

    // The background builder: the same documents, deleted meetings left out, empty ones kept.
    const QUuid gone = QUuid::createUuid();
    TranscriptDocumentBuilder builder(archive.sharedContainer());
    const auto built = runSync(builder.documents({automatic.id(), gone, bare.id(), titled.id()}));
    EXPECT_EQ(built.size(), 3);
    EXPECT_FALSE(built.contains(gone));
    EXPECT_TRUE(built.value(bare.id()).isEmpty());
    EXPECT_EQ(built.value(automatic.id()).size(), 2);
    EXPECT_EQ(built.value(titled.id())[0].text, u"Бюджет"_s);

    CancellationSource cancelled;
    cancelled.cancel();
    TranscriptDocumentBuilder stopped(archive.sharedContainer());
    EXPECT_THROW(runSync(stopped.documents({automatic.id()}, cancelled.token())), CancellationError);

    // On demand: built once, then served from the cache.
    TranscriptSearchIndex index;
    EXPECT_EQ(index.uncachedMeetingIDs({automatic, titled}).size(), 2);
    EXPECT_EQ(index.documents({titled, automatic}).size(), 4);
    EXPECT_TRUE(index.uncachedMeetingIDs({automatic, titled}).isEmpty());
    EXPECT_EQ(index.cachedDates().value(titled.id()), Date(start + 60));
    EXPECT_EQ(index.cachedDocuments({automatic.id()}).size(), 2);
}

TEST(TranscriptSearchIndex, PostingsGiveTheSameResultsAsTheFullScan)
{
    TranscriptSearchIndex::Corpus corpus;
    const QStringList texts{u"бюджет на квартал"_s, u"кумыс и бюджет"_s, u"Про QMS"_s, u"план работ"_s, u"бюджет, план, кумыс"_s};
    for (int meeting = 1; meeting <= 4; ++meeting) {
        TranscriptSearchIndex::Documents documents{document(u"План встречи %1"_s.arg(meeting), Kind::title, {}, meeting)};
        for (int n = 0; n < 30; ++n)
            documents.append(document(texts[(n * meeting) % texts.size()], Kind::transcript, n % 2 ? u"Анна Орлова"_s : u"Борис"_s, meeting));
        corpus.append({documents, TranscriptSearchIndex::makePostings(documents)});
    }
    const TranscriptSearchIndex::Documents flat = TranscriptSearchIndex::flattened(corpus);
    ASSERT_EQ(flat.size(), 124);
    struct Query {
        QString text;
        qint64 limit;
        std::optional<QString> speaker;
    };
    for (const Query &query : {Query{u"бюджет"_s, 5, {}}, Query{u"план бюджет"_s, 20, {}}, Query{u"QMS"_s, 200, {}},
                               Query{u"кумыс"_s, 0, {}}, Query{u"бюджет"_s, 7, u"анна"_s}, Query{u"нет такого"_s, 5, {}},
                               Query{u"встречи 3"_s, 3, {}}}) {
        const auto scanned = TranscriptSearchIndex::search(query.text, flat, query.limit, query.speaker);
        const auto posted = TranscriptSearchIndex::search(query.text, corpus, query.limit, query.speaker);
        SCOPED_TRACE(query.text.toStdString());
        EXPECT_EQ(posted.counts, scanned.counts);
        ASSERT_EQ(posted.hits.size(), scanned.hits.size());
        for (qsizetype i = 0; i < posted.hits.size(); ++i) {
            EXPECT_EQ(posted.hits[i].meetingID, scanned.hits[i].meetingID);
            EXPECT_EQ(posted.hits[i].snippet, scanned.hits[i].snippet);
            EXPECT_EQ(posted.hits[i].score, scanned.hits[i].score);
        }
    }
    // Positions come back ascending, and nothing for an unknown token.
    const auto [first, last] = corpus[0].postings.positions(u"бюджет"_s);
    ASSERT_NE(first, last);
    EXPECT_TRUE(std::is_sorted(first, last));
    const auto [none, noneEnd] = corpus[0].postings.positions(u"нетслова"_s);
    EXPECT_EQ(none, noneEnd);
}
