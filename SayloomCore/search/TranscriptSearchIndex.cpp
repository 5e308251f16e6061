#include "TranscriptSearchIndex.h"

#include "appstate/MeetingTitles.h"
#include "editing/Graphemes.h"
#include "foundation/UnicodeText.h"
#include "people/PersonNameQuery.h"
#include "people/PhoneticKey.h"
#include "records/Meeting.h"
#include "records/Utterance.h"
#include "store/Record.h"

#include <QTextBoundaryFinder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

const QString ellipsis = u"…"_s;

QString lowerNfc(const QString &text)
{
    return text.toLower().normalized(QString::NormalizationForm_C);
}

// Whether every UTF-16 unit of the text is a whole user-perceived character by itself: Latin,
// Greek and Cyrillic letters without combining marks, digits and common punctuation. Such texts
// (nearly all transcript lines) need no grapheme segmentation.
bool isSimpleText(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool simple = u < 0x0300 || (u >= 0x0370 && u < 0x0483) || (u >= 0x048A && u < 0x0530)
                            || (u >= 0x2010 && u < 0x2028) || (u >= 0x2030 && u < 0x205F);
        if (!simple)
            return false;
    }
    return true;
}

// Calls `word(piece, characters)` for each maximal run of letters and numbers of an NFC text.
template <class F>
void forEachWord(QStringView text, F word)
{
    if (text.isEmpty())
        return;
    qsizetype runStart = -1;
    qsizetype runCharacters = 0;
    auto step = [&](qsizetype from, qsizetype to) {
        const QStringView character = text.sliced(from, to - from);
        if (isLetterOrNumber(character)) {
            if (runStart < 0) {
                runStart = from;
                runCharacters = 0;
            }
            ++runCharacters;
        } else if (runStart >= 0) {
            word(text.sliced(runStart, from - runStart), runCharacters);
            runStart = -1;
        }
    };
    if (isSimpleText(text)) {
        for (qsizetype i = 0; i < text.size(); ++i)
            step(i, i + 1);
    } else {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
        qsizetype previous = 0;
        while (finder.toNextBoundary() != -1) {
            const qsizetype position = finder.position();
            step(previous, position);
            previous = position;
        }
    }
    if (runStart >= 0)
        word(text.sliced(runStart), runCharacters);
}

// Offsets (UTF-16) of the character boundaries of a text: entry i is where character i begins;
// the last entry is the text's length.
QList<qsizetype> characterBoundaries(const QString &text)
{
    QList<qsizetype> bounds;
    bounds.reserve(text.size() + 1);
    if (isSimpleText(text)) {
        for (qsizetype i = 0; i <= text.size(); ++i)
            bounds.append(i);
        return bounds;
    }
    bounds.append(0);
    for (const QStringView character : graphemes(text))
        bounds.append(bounds.last() + character.size());
    return bounds;
}

} // namespace

// ---- Documents ----------------------------------------------------------------------------------

QString TranscriptSearchIndex::Document::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::transcript: return u"transcript"_s;
    case Kind::title: return u"title"_s;
    case Kind::summary: return u"summary"_s;
    }
    return {};
}

std::optional<TranscriptSearchIndex::Document::Kind> TranscriptSearchIndex::Document::kindFromRawValue(QStringView text)
{
    for (Kind kind : {Kind::transcript, Kind::title, Kind::summary}) {
        if (text == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}

TranscriptSearchIndex::TitleDateFormatter::TitleDateFormatter() : m_zone(QTimeZone::systemTimeZone()) {}

bool TranscriptSearchIndex::TitleDateFormatter::isAutomaticTitle(const QString &title, Date start) const
{
    static const QString prefix = u"Встреча "_s;
    return title.startsWith(prefix) && title == MeetingTitles::defaultMeetingTitle(start, m_zone);
}

TranscriptSearchIndex::Documents TranscriptSearchIndex::makeDocuments(const Meeting &meeting, const TitleDateFormatter &formatter,
                                                                      Memo &memo)
{
    Documents documents;
    const QString title = meeting.title();
    const Date start = meeting.startedAt();
    const QUuid id = meeting.id();
    auto metaDocument = [&](const QString &text, Document::Kind kind) {
        Document document;
        document.meetingID = id;
        document.title = title;
        document.date = start;
        document.text = text;
        document.tokens = tokenSet(text, memo);
        document.kind = kind;
        documents.append(std::move(document));
    };
    if (!formatter.isAutomaticTitle(title, start)) {
        const QString text = title.trimmed();
        if (!text.isEmpty())
            metaDocument(text, Document::Kind::title);
    }
    const QString summary = meeting.summary().value_or(QString()).trimmed();
    if (!summary.isEmpty())
        metaDocument(summary, Document::Kind::summary);

    QList<Utterance> lines = liveModels(meeting.utterances());
    std::stable_sort(lines.begin(), lines.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
    documents.reserve(documents.size() + lines.size());
    for (const Utterance &line : lines) {
        const QString text = line.displayText().trimmed();
        if (text.isEmpty())
            continue;
        Document document;
        document.meetingID = id;
        document.title = title;
        document.date = start;
        document.speaker = line.speakerName();
        document.start = line.start();
        document.text = text;
        document.tokens = tokenSet(text, memo);
        document.kind = Document::Kind::transcript;
        documents.append(std::move(document));
    }
    return documents;
}

// ---- The cache ----------------------------------------------------------------------------------

TranscriptSearchIndex::TranscriptSearchIndex(std::function<Date()> now) : m_now(std::move(now)) {}

QList<QUuid> TranscriptSearchIndex::uncachedIDs(const QList<QUuid> &ids) const
{
    QList<QUuid> missing;
    for (const QUuid &id : ids) {
        if (!m_cache.contains(id))
            missing.append(id);
    }
    return missing;
}

QList<QUuid> TranscriptSearchIndex::uncachedMeetingIDs(const QList<Meeting> &meetings) const
{
    QList<QUuid> ids;
    ids.reserve(meetings.size());
    for (const Meeting &meeting : meetings)
        ids.append(meeting.id());
    return uncachedIDs(ids);
}

const TranscriptSearchIndex::Documents &TranscriptSearchIndex::cacheMeeting(const Meeting &meeting,
                                                                           std::optional<TitleDateFormatter> &formatter, Memo &memo)
{
    const QUuid id = meeting.id();
    auto cached = m_cache.constFind(id);
    if (cached == m_cache.cend()) {
        if (!formatter)
            formatter.emplace();
        cached = m_cache.insert(id, makeDocuments(meeting, *formatter, memo));
        m_postings.insert(id, makePostings(cached.value()));
        m_cachedDates.insert(id, meeting.startedAt());
    }
    return cached.value();
}

TranscriptSearchIndex::Documents TranscriptSearchIndex::documents(const QList<Meeting> &meetings)
{
    m_lastAccess = m_now();
    std::optional<TitleDateFormatter> formatter;
    Memo memo;
    Documents all;
    QSet<QUuid> given;
    for (const Meeting &meeting : meetings) {
        given.insert(meeting.id());
        all.append(cacheMeeting(meeting, formatter, memo));
    }
    trimToCap(given);
    return all;
}

TranscriptSearchIndex::Corpus TranscriptSearchIndex::corpus(const QList<Meeting> &meetings)
{
    m_lastAccess = m_now();
    std::optional<TitleDateFormatter> formatter;
    Memo memo;
    Corpus blocks;
    blocks.reserve(meetings.size());
    QSet<QUuid> given;
    for (const Meeting &meeting : meetings) {
        given.insert(meeting.id());
        blocks.append({cacheMeeting(meeting, formatter, memo), m_postings.value(meeting.id())});
    }
    trimToCap(given);
    return blocks;
}

TranscriptSearchIndex::Corpus TranscriptSearchIndex::cachedCorpus(const QList<QUuid> &ids)
{
    m_lastAccess = m_now();
    Corpus blocks;
    for (const QUuid &id : ids) {
        const auto cached = m_cache.constFind(id);
        if (cached != m_cache.cend())
            blocks.append({cached.value(), m_postings.value(id)});
    }
    return blocks;
}

TranscriptSearchIndex::Documents TranscriptSearchIndex::flattened(const Corpus &corpus)
{
    Documents all;
    for (const MeetingDocuments &block : corpus)
        all.append(block.documents);
    return all;
}

TranscriptSearchIndex::TokenSet::TokenSet(QStringList tokens) : m_tokens(std::move(tokens))
{
    std::sort(m_tokens.begin(), m_tokens.end());
    m_tokens.erase(std::unique(m_tokens.begin(), m_tokens.end()), m_tokens.end());
    m_tokens.squeeze();
}

bool TranscriptSearchIndex::TokenSet::contains(const QString &token) const
{
    return std::binary_search(m_tokens.cbegin(), m_tokens.cend(), token);
}

TranscriptSearchIndex::Postings::Postings(const QList<Document> &documents)
{
    struct Entry {
        quint32 hash;
        const QString *token;
        qint32 position;
    };
    std::vector<Entry> entries;
    qsizetype count = 0;
    for (const Document &document : documents)
        count += document.tokens.size();
    entries.reserve(size_t(count));
    QHash<QString, quint32> hashByToken;
    for (qsizetype i = 0; i < documents.size(); ++i) {
        for (const QString &token : documents[i].tokens) {
            auto known = hashByToken.constFind(token);
            if (known == hashByToken.cend())
                known = hashByToken.insert(token, hashOf(token));
            entries.push_back({known.value(), &token, qint32(i)});
        }
    }
    // By hash, then token; positions were added in ascending order and the stable sort keeps them so.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.hash != b.hash ? a.hash < b.hash : *a.token < *b.token;
    });
    m_positions.reserve(qsizetype(entries.size()));
    QList<quint32> hashes;
    for (const Entry &entry : entries) {
        if (m_tokens.isEmpty() || hashes.last() != entry.hash || m_tokens.last() != *entry.token) {
            hashes.append(entry.hash);
            m_tokens.append(*entry.token);
            m_starts.append(qint32(m_positions.size()));
        }
        m_positions.append(entry.position);
    }
    m_starts.append(qint32(m_positions.size()));
    m_tokens.squeeze();
    m_starts.squeeze();
    // At most half the slots in use, so that a look-up probes one or two of them.
    qsizetype slotCount = 8;
    while (slotCount < 2 * m_tokens.size())
        slotCount *= 2;
    m_slots.fill(0, slotCount);
    const quint32 mask = quint32(slotCount - 1);
    for (qsizetype index = 0; index < m_tokens.size(); ++index) {
        quint32 slot = hashes[index] & mask;
        while (m_slots[slot] != 0)
            slot = (slot + 1) & mask;
        m_slots[slot] = (quint64(hashes[index]) << 32) | quint64(index + 1);
    }
}

quint32 TranscriptSearchIndex::Postings::hashOf(const QString &token)
{
    return quint32(qHash(token, 0x5a17));
}

std::pair<const qint32 *, const qint32 *> TranscriptSearchIndex::Postings::positions(const QString &token, quint32 hash) const
{
    if (m_slots.isEmpty())
        return {nullptr, nullptr};
    const quint64 *slots = m_slots.constData();
    const quint32 mask = quint32(m_slots.size() - 1);
    for (quint32 slot = hash & mask; slots[slot] != 0; slot = (slot + 1) & mask) {
        if (quint32(slots[slot] >> 32) != hash)
            continue;
        const qsizetype index = qsizetype(slots[slot] & 0xffffffffu) - 1;
        if (m_tokens.constData()[index] == token)
            return {m_positions.constData() + m_starts.constData()[index], m_positions.constData() + m_starts.constData()[index + 1]};
    }
    return {nullptr, nullptr};
}

TranscriptSearchIndex::Documents TranscriptSearchIndex::cachedDocuments(const QList<QUuid> &ids)
{
    m_lastAccess = m_now();
    Documents all;
    for (const QUuid &id : ids) {
        const auto cached = m_cache.constFind(id);
        if (cached != m_cache.cend())
            all.append(cached.value());
    }
    return all;
}

bool TranscriptSearchIndex::store(const DocumentMap &documents, const QHash<QUuid, Date> &dates, qint64 generationAtStart,
                                  const PostingsMap &postings)
{
    if (generationAtStart != m_generation)
        return false;
    m_lastAccess = m_now();
    QSet<QUuid> stored;
    for (auto it = documents.cbegin(); it != documents.cend(); ++it) {
        m_cache.insert(it.key(), it.value());
        const auto made = postings.constFind(it.key());
        m_postings.insert(it.key(), made != postings.cend() ? made.value() : makePostings(it.value()));
        m_cachedDates.insert(it.key(), dates.value(it.key(), distantPast));
        stored.insert(it.key());
    }
    trimToCap(stored);
    return true;
}

void TranscriptSearchIndex::trimToCap(const QSet<QUuid> &protectedIDs)
{
    qsizetype excess = m_cache.size() - cap;
    if (excess <= 0)
        return;
    auto oldestFirst = [this](QList<QUuid> &ids) {
        std::sort(ids.begin(), ids.end(), [this](const QUuid &a, const QUuid &b) {
            return m_cachedDates.value(a, distantPast) < m_cachedDates.value(b, distantPast);
        });
    };
    auto drop = [this, &excess](const QList<QUuid> &ids) {
        for (qsizetype i = 0; i < ids.size() && excess > 0; ++i, --excess) {
            m_cache.remove(ids[i]);
            m_postings.remove(ids[i]);
            m_cachedDates.remove(ids[i]);
        }
    };
    QList<QUuid> candidates;
    QList<QUuid> protectedPresent;
    for (auto it = m_cache.cbegin(); it != m_cache.cend(); ++it)
        (protectedIDs.contains(it.key()) ? protectedPresent : candidates).append(it.key());
    oldestFirst(candidates);
    drop(candidates);
    if (excess > 0) {
        oldestFirst(protectedPresent);
        drop(protectedPresent);
    }
}

bool TranscriptSearchIndex::purgeIfIdle(Date now, double idleSeconds)
{
    if (m_cache.isEmpty() || !(now.secondsSince(m_lastAccess) > idleSeconds))
        return false;
    invalidate();
    return true;
}

void TranscriptSearchIndex::invalidate()
{
    m_cache.clear();
    m_postings.clear();
    m_cachedDates.clear();
    ++m_generation;
}

// ---- Words and scores ---------------------------------------------------------------------------

QStringList TranscriptSearchIndex::splitWords(const QString &text)
{
    QStringList pieces;
    const QString nfc = text.normalized(QString::NormalizationForm_C);
    forEachWord(nfc, [&pieces](QStringView piece, qsizetype) { pieces.append(piece.toString()); });
    return pieces;
}

QStringList TranscriptSearchIndex::tokenize(const QString &text)
{
    QStringList words;
    const QString lower = lowerNfc(text);
    forEachWord(lower, [&words](QStringView piece, qsizetype characters) {
        if (characters >= 2)
            words.append(piece.toString());
    });
    return words;
}

TranscriptSearchIndex::TokenSet TranscriptSearchIndex::tokenSet(const QString &text, Memo &memo)
{
    QStringList tokens;
    const QString lower = lowerNfc(text);
    forEachWord(lower, [&](QStringView piece, qsizetype characters) {
        if (characters < 2)
            return;
        const QString word = piece.toString();
        auto known = memo.find(word);
        if (known == memo.end()) {
            QSet<QString> keys;
            PhoneticKey::indexKeys(word, keys);
            known = memo.insert(word, keys);
        }
        // The memo's own copies, so that every document of the build shares one string per word.
        tokens.append(known.key());
        for (const QString &key : known.value())
            tokens.append(key);
    });
    return TokenSet(std::move(tokens));
}

TranscriptSearchIndex::ExpandedQuery TranscriptSearchIndex::expandQuery(const QString &query)
{
    ExpandedQuery expanded;
    QSet<QString> taken;
    for (const QString &piece : splitWords(query)) {
        const QString lower = lowerNfc(piece);
        if (graphemeCount(lower) < 2 || taken.contains(lower))
            continue;
        taken.insert(lower);
        expanded.terms.append({lower, PhoneticKey::queryKeys(lower, piece)});
    }
    return expanded;
}

namespace {

bool holdsAnyKey(const TranscriptSearchIndex::TokenSet &tokens, const QStringList &keys)
{
    return std::any_of(keys.cbegin(), keys.cend(), [&tokens](const QString &key) { return tokens.contains(key); });
}

} // namespace

qint64 TranscriptSearchIndex::score(const TokenSet &tokens, const QList<ExpandedQuery::Term> &terms)
{
    qint64 total = 0;
    for (const ExpandedQuery::Term &term : terms) {
        if (tokens.contains(term.exact))
            total += 2;
        else if (holdsAnyKey(tokens, term.keys))
            total += 1;
    }
    return total;
}

bool TranscriptSearchIndex::isPhoneticOnly(const TokenSet &tokens, const QList<ExpandedQuery::Term> &terms)
{
    return std::any_of(terms.cbegin(), terms.cend(), [&tokens](const ExpandedQuery::Term &term) {
        return !tokens.contains(term.exact) && holdsAnyKey(tokens, term.keys);
    });
}

// ---- Snippets and search ------------------------------------------------------------------------

QString TranscriptSearchIndex::snippet(const QString &text, std::optional<std::pair<qsizetype, qsizetype>> match,
                                       qsizetype maxLength)
{
    const QList<qsizetype> bounds = characterBoundaries(text);
    const qsizetype length = bounds.size() - 1;
    if (maxLength >= length)
        return text;
    auto piece = [&](qsizetype from, qsizetype to) { return text.sliced(bounds[from], bounds[to] - bounds[from]); };
    if (!match)
        return piece(0, std::max<qsizetype>(maxLength, 0)).trimmed() + ellipsis;
    const qsizetype matchLength = match->second - match->first;
    const qsizetype lead = maxLength - matchLength < 0 ? 0 : (maxLength - matchLength) / 2;
    const qsizetype from = match->first - lead;
    const qsizetype windowStart = std::max<qsizetype>(from, 0);
    const qsizetype windowEnd = std::min(windowStart + std::max<qsizetype>(maxLength, 0), length);
    QString window = piece(windowStart, windowEnd).trimmed();
    if (from >= 1)
        window.prepend(ellipsis);
    if (windowEnd < length)
        window.append(ellipsis);
    return window;
}

namespace {

// The snippet of a long title or summary: around the earliest literal occurrence of a term.
QString metaSnippet(const QString &text, const QList<TranscriptSearchIndex::ExpandedQuery::Term> &terms)
{
    const QString nfc = text.normalized(QString::NormalizationForm_C);
    qsizetype bestOffset = -1;
    qsizetype bestLength = 0;
    for (const auto &term : terms) {
        const qsizetype offset = nfc.indexOf(term.exact, 0, Qt::CaseInsensitive);
        if (offset >= 0 && (bestOffset < 0 || offset < bestOffset)) {
            bestOffset = offset;
            bestLength = term.exact.size();
        }
    }
    if (bestOffset < 0)
        return TranscriptSearchIndex::snippet(nfc, std::nullopt, TranscriptSearchIndex::snippetLength);
    const qsizetype first = graphemeCount(nfc.left(bestOffset));
    const qsizetype last = first + graphemeCount(nfc.mid(bestOffset, bestLength));
    return TranscriptSearchIndex::snippet(nfc, std::make_pair(first, last), TranscriptSearchIndex::snippetLength);
}

} // namespace

namespace {

// One search: the query's terms, the speaker filter and the hits and counts so far.
class Scoring {
public:
    using Index = TranscriptSearchIndex;

    Scoring(const QString &query, qint64 limit, const std::optional<QString> &speaker)
        : m_terms(Index::expandQuery(query).terms), m_kept(std::max<qint64>(limit, 0))
    {
        if (m_kept >= 1)
            m_result.hits.reserve(std::min<qint64>(m_kept, 128));
        if (speaker) {
            QStringList words = PersonNameQuery::words(*speaker);
            if (!words.isEmpty())
                m_matcher.emplace(std::move(words));
        }
    }

    bool hasTerms() const { return !m_terms.isEmpty(); }
    const QList<Index::ExpandedQuery::Term> &terms() const { return m_terms; }

    void consider(const Index::Document &document)
    {
        if (m_matcher && (document.kind != Index::Document::Kind::transcript || !m_matcher->matches(document.speaker)))
            return;
        const qint64 points = Index::score(document.tokens, m_terms);
        if (points < 1)
            return;
        const bool phonetic = Index::isPhoneticOnly(document.tokens, m_terms);
        ++m_result.counts.total;
        if (!phonetic)
            ++m_result.counts.exact;
        m_meetings.insert(document.meetingID);

        QList<Index::Hit> &hits = m_result.hits;
        if (m_kept < 1 || (hits.size() >= m_kept && hits.last().score >= points))
            return;
        Index::Hit hit;
        hit.meetingID = document.meetingID;
        hit.title = document.title;
        hit.date = document.date;
        hit.speaker = document.speaker;
        hit.start = document.start;
        hit.kind = document.kind;
        hit.score = points;
        hit.isPhonetic = phonetic;
        const bool meta = document.kind != Index::Document::Kind::transcript;
        hit.snippet = meta && graphemeCount(document.text) > Index::snippetLength ? metaSnippet(document.text, m_terms) : document.text;
        const auto place = std::upper_bound(hits.begin(), hits.end(), points,
                                            [](qint64 score, const Index::Hit &other) { return score > other.score; });
        hits.insert(place, std::move(hit));
        if (hits.size() > m_kept)
            hits.removeLast();
    }

    Index::SearchResult finish()
    {
        m_result.counts.meetings = m_meetings.size();
        return std::move(m_result);
    }

private:
    QList<Index::ExpandedQuery::Term> m_terms;
    qint64 m_kept = 0;
    std::optional<PersonNameQuery::Matcher> m_matcher;
    QSet<QUuid> m_meetings;
    Index::SearchResult m_result;
};

} // namespace

TranscriptSearchIndex::SearchResult TranscriptSearchIndex::search(const QString &query, const Documents &documents, qint64 limit,
                                                                  const std::optional<QString> &speaker)
{
    Scoring scoring(query, limit, speaker);
    if (!scoring.hasTerms())
        return {};
    for (const Document &document : documents)
        scoring.consider(document);
    return scoring.finish();
}

TranscriptSearchIndex::SearchResult TranscriptSearchIndex::search(const QString &query, const Corpus &corpus, qint64 limit,
                                                                  const std::optional<QString> &speaker)
{
    Scoring scoring(query, limit, speaker);
    if (!scoring.hasTerms())
        return {};
    // Every token a document must hold to score, with its hash.
    QList<std::pair<QString, quint32>> tokens;
    for (const ExpandedQuery::Term &term : scoring.terms()) {
        tokens.append({term.exact, Postings::hashOf(term.exact)});
        for (const QString &key : term.keys)
            tokens.append({key, Postings::hashOf(key)});
    }
    std::vector<qint32> candidates;
    for (const MeetingDocuments &block : corpus) {
        // The documents that hold a term's word or one of its keys, in document order: every other
        // document scores 0.
        candidates.clear();
        for (const auto &[token, hash] : tokens) {
            const auto [first, last] = block.postings.positions(token, hash);
            candidates.insert(candidates.end(), first, last);
        }
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        for (const qint32 position : candidates)
            scoring.consider(block.documents[position]);
    }
    return scoring.finish();
}

} // namespace sayloom
