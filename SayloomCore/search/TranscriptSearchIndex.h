#pragma once

#include "foundation/Date.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QTimeZone>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

namespace sayloom {

class Meeting;

// The in-memory transcript index: per meeting, a list of search documents (its title, its summary
// and every transcript line), each with the tokens of its text and their phonetic keys. A search
// scores every document by the query words it holds literally (2) or only by sound (1).
//
// The index is a cache filled lazily (a background warm-up of its owner, or on demand in
// `documents`), capped at `cap` meetings, emptied by its owner when the archive's meetings, lines
// or speakers change and after long idleness. Each emptying starts a new generation, so a build
// that began before it is refused by `store`. Instance operations run on the owner's thread (the
// main thread); the static functions touch no index state and run anywhere.
//
// Lengths and offsets count user-perceived characters; texts are compared in canonical composition
// (NFC), so a decomposed «й» or «ё» is the same letter as the composed one.
class TranscriptSearchIndex {
public:
    // A set of tokens kept as one sorted list: a fraction of the memory of a hash set, which matters
    // for a million lines.
    class TokenSet {
    public:
        TokenSet() = default;
        explicit TokenSet(QStringList tokens);
        bool contains(const QString &token) const;
        qsizetype size() const { return m_tokens.size(); }
        bool isEmpty() const { return m_tokens.isEmpty(); }
        const QStringList &tokens() const { return m_tokens; }
        QStringList::const_iterator begin() const { return m_tokens.cbegin(); }
        QStringList::const_iterator end() const { return m_tokens.cend(); }
        bool operator==(const TokenSet &) const = default;

    private:
        QStringList m_tokens;   // sorted, without repeats
    };

    struct Document {
        enum class Kind { transcript, title, summary };
        static QString rawValue(Kind kind);
        static std::optional<Kind> kindFromRawValue(QStringView text);

        QUuid meetingID;
        QString title;          // as stored, on every document of the meeting
        Date date;              // the meeting's start, on every document of the meeting
        QString speaker;        // a line's speaker; empty for title and summary
        double start = 0;       // a line's start in seconds from the recording's start
        QString text;           // trimmed
        TokenSet tokens;        // the words of `text` and their phonetic keys
        Kind kind = Kind::transcript;
    };
    using Documents = QList<Document>;
    using DocumentMap = QHash<QUuid, Documents>;
    // Token → the positions of the documents that hold it in one meeting's list, ascending: kept
    // beside the cache so that a search scores only the documents that can match. Stored as the
    // tokens (by hash), where each one's positions start, all positions in one list, and a small
    // open-addressing table from hash to token.
    class Postings {
    public:
        Postings() = default;
        explicit Postings(const QList<Document> &documents);
        // The positions of the documents that hold the token, ascending; `hash` is `hashOf(token)`,
        // computed once per search rather than once per meeting.
        std::pair<const qint32 *, const qint32 *> positions(const QString &token, quint32 hash) const;
        std::pair<const qint32 *, const qint32 *> positions(const QString &token) const { return positions(token, hashOf(token)); }
        static quint32 hashOf(const QString &token);

    private:
        // Open addressing by hash: the hash in the high half, the token's index + 1 in the low
        // half, 0 for a free slot; one cache line answers most look-ups.
        QList<quint64> m_slots;
        QStringList m_tokens;
        QList<qint32> m_starts;      // one more than tokens
        QList<qint32> m_positions;
    };
    using PostingsMap = QHash<QUuid, Postings>;
    // One meeting's documents with their postings.
    struct MeetingDocuments {
        Documents documents;
        Postings postings;
    };
    using Corpus = QList<MeetingDocuments>;
    // Word → its phonetic keys, shared by every document of one build. Its keys double as the one
    // copy of each word that the documents' token sets share.
    using Memo = QHash<QString, QSet<QString>>;

    struct ExpandedQuery {
        struct Term {
            QString exact;       // the lower-cased word
            QStringList keys;    // its phonetic query keys
        };
        QList<Term> terms;
    };

    struct Hit {
        QUuid meetingID;
        QString title;
        Date date;
        QString speaker;
        double start = 0;
        QString snippet;
        qint64 score = 0;
        Document::Kind kind = Document::Kind::transcript;
        bool isPhonetic = false;
    };

    struct Counts {
        qint64 total = 0;      // matching documents
        qint64 exact = 0;      // of those, matched without a sound-alike
        qint64 meetings = 0;   // distinct meetings among them
        bool operator==(const Counts &) const = default;
    };

    struct SearchResult {
        QList<Hit> hits;
        Counts counts;
    };

    // Tells automatic meeting titles ("Встреча " and the start as "d MMM, HH:mm" in Russian) in
    // the time zone in force when it was made; made once per build.
    class TitleDateFormatter {
    public:
        TitleDateFormatter();
        bool isAutomaticTitle(const QString &title, Date start) const;

    private:
        QTimeZone m_zone;
    };

    static constexpr qsizetype cap = 5000;
    static constexpr qsizetype snippetLength = 400;
    // Before every meeting: 0001-01-01 UTC.
    static constexpr Date distantPast = Date(-62135596800.0);

    explicit TranscriptSearchIndex(std::function<Date()> now = [] { return Date::now(); });

    const DocumentMap &cache() const { return m_cache; }
    const QHash<QUuid, Date> &cachedDates() const { return m_cachedDates; }
    Date lastAccess() const { return m_lastAccess; }
    qint64 generation() const { return m_generation; }

    // The given ids without an entry, in the given order (repeats kept). Not a use of the index.
    QList<QUuid> uncachedIDs(const QList<QUuid> &ids) const;
    QList<QUuid> uncachedMeetingIDs(const QList<Meeting> &meetings) const;
    // The documents of the meetings in their order; meetings not cached are built here (on this
    // thread, from the caller's records) and cached at once. A use of the index.
    Documents documents(const QList<Meeting> &meetings);
    // The cached documents of these ids in their order; builds and drops nothing. A use of the index.
    Documents cachedDocuments(const QList<QUuid> &ids);
    // The same as blocks with their postings, for `search`.
    Corpus corpus(const QList<Meeting> &meetings);
    Corpus cachedCorpus(const QList<QUuid> &ids);
    // Stores a background build made in `generationAtStart`; refused (false, nothing changed) when
    // the index was emptied since. Postings not given are made here. A use of the index.
    bool store(const DocumentMap &documents, const QHash<QUuid, Date> &dates, qint64 generationAtStart,
               const PostingsMap &postings = {});
    // Empties a non-empty index last used more than `idleSeconds` before `now`; answers whether it did.
    bool purgeIfIdle(Date now, double idleSeconds);
    // Empties the documents and dates and starts a new generation.
    void invalidate();

    // ---- Pure functions -------------------------------------------------------------------------
    // The runs of letters and numbers of the text (in NFC), in order.
    static QStringList splitWords(const QString &text);
    // The lower-cased words of at least 2 characters, in order, repeats kept.
    static QStringList tokenize(const QString &text);
    // The words of the text and their phonetic keys, through the build's memo.
    static TokenSet tokenSet(const QString &text, Memo &memo);
    static ExpandedQuery expandQuery(const QString &query);
    static qint64 score(const TokenSet &tokens, const QList<ExpandedQuery::Term> &terms);
    static bool isPhoneticOnly(const TokenSet &tokens, const QList<ExpandedQuery::Term> &terms);
    // A window of at most `maxLength` characters around the match [first, second) of the text, in
    // characters; without a match its beginning. "…" marks each end where text was cut off.
    static QString snippet(const QString &text, std::optional<std::pair<qsizetype, qsizetype>> match, qsizetype maxLength);
    // The best `limit` matches, best first, and the counts of every match. With a speaker whose
    // name words are not empty, only that speaker's lines.
    static SearchResult search(const QString &query, const Documents &documents, qint64 limit,
                               const std::optional<QString> &speaker = std::nullopt);
    // The same result, scoring only the documents the postings name.
    static SearchResult search(const QString &query, const Corpus &corpus, qint64 limit,
                               const std::optional<QString> &speaker = std::nullopt);
    static Postings makePostings(const Documents &documents) { return Postings(documents); }
    static Documents flattened(const Corpus &corpus);
    // The documents of one meeting: its title unless automatic, its summary, its live lines by start.
    static Documents makeDocuments(const Meeting &meeting, const TitleDateFormatter &formatter, Memo &memo);

private:
    void trimToCap(const QSet<QUuid> &protectedIDs);

    std::function<Date()> m_now;
    const Documents &cacheMeeting(const Meeting &meeting, std::optional<TitleDateFormatter> &formatter, Memo &memo);

    DocumentMap m_cache;
    PostingsMap m_postings;   // beside `m_cache`: the same keys, added and removed together
    Date m_lastAccess = distantPast;
    QHash<QUuid, Date> m_cachedDates;
    qint64 m_generation = 0;
};

} // namespace sayloom
