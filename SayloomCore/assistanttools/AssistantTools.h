#pragma once

#include "assistanttools/ArchivePipelineStatus.h"
#include "foundation/Date.h"
#include "projects/ProjectTree.h"
#include "records/Meeting.h"
#include "records/Project.h"
#include "records/ScenarioResult.h"
#include "records/Speaker.h"
#include "store/Record.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <functional>
#include <optional>
#include <variant>

namespace sayloom {

class TranscriptSearchIndex;

// The read-only archive tools of one assistant question or one MCP call: runs a tool by name with
// the model's JSON argument text and answers JSON text, never failing (a failure is {"error": a
// Russian sentence}). Tools see only the meetings of `pool` and narrow it further; they write
// nothing but `touchedMeetingIDs`. Runs on the main thread; "search_transcripts" scores on a
// worker and "grep_transcripts" matches regular expressions on one.
class AssistantTools {
public:
    // A date inside a result: display text when rendered, plus an ISO twin with `isoDates`.
    struct ToolDate {
        Date date;
        bool operator==(const ToolDate &) const = default;
    };

    struct Activity {
        enum class Kind { searching, reading, listing };
        Kind kind = Kind::listing;
        QString text;
        bool operator==(const Activity &) const = default;
    };

    // One problem of the voice-recognition check.
    struct RecognitionFinding {
        QString kind;             // "mislabeledMeeting", "lookAlike", "contaminatedSet"
        QString severity;         // "ok", "warning", "critical"
        QString subject;
        QString detail;
        QString recommendation;
        std::optional<qint64> fixesFalse;
        std::optional<qint64> losesCorrect;
    };
    // The result of one check, from the provider of `onRecognitionHealth`.
    struct RecognitionAudit {
        qint64 coveredMeetings = 0;
        qint64 skippedMeetings = 0;
        qint64 thinQueries = 0;   // voices with less than 30 s of speech, not checked
        QList<RecognitionFinding> findings;
    };

    struct Config {
        QList<Meeting> pool;
        QList<Project> allProjects;
        QList<Project> projectsInScope;
        bool meetingLinks = false;
        bool liveTranscriptHint = false;
        std::optional<ArchivePipelineStatus> pipelineStatus;
        bool isoDates = false;
        std::optional<QString> ownerLabel;
        qint64 transcriptCharLimit = 16000;
    };

    // Upper bound of every "limit" argument: results stay bounded whatever the model asks for.
    static constexpr qint64 maximumLimit = 200;
    // Time budget of one regular-expression pass, and the part of a document searched.
    static constexpr int regexBudgetMilliseconds = 2000;
    static constexpr qsizetype regexTextLimit = 4000;
    static constexpr qsizetype regexPatternLimit = 200;

    AssistantTools(Config config, TranscriptSearchIndex &searchIndex);

    // Runs one tool (`name` exactly as in the catalogue) with the model's argument text.
    QCoro::Task<QString> execute(QString name, QString arguments);

    const QList<QUuid> &touchedMeetingIDs() const { return m_touchedMeetingIDs; }
    std::function<void(const Activity &)> onActivity;
    // Supplies the voice-recognition audit for "recognition_health"; none: the check did not
    // complete (the archive changed meanwhile, or the answer was stopped).
    std::function<QCoro::Task<std::optional<RecognitionAudit>>()> onRecognitionHealth;
    static QVariantMap findingJSON(const RecognitionFinding &finding);

    // ---- Shared helpers (pure) -----------------------------------------------------------------
    static QString renderJSON(const QVariant &value, bool isoDates);
    static QString displayDate(Date date);
    static QString isoDate(Date date);
    static QString clockText(Date moment, Date reference);
    static QString cutWithNote(const QString &text, qsizetype limit, const QString &mark);
    static std::optional<QString> shortenSummary(const QString &text, qsizetype limit);
    static QString oneLine(const QString &text);
    static QVariantMap listEnvelope(const QString &key, const QVariantList &items, qint64 total);

    static bool hasArgument(const QJsonValue &value);
    static std::optional<qint64> intArgument(const QJsonValue &value);
    static std::optional<QString> lowercasedTextArgument(const QJsonValue &value);
    // The start of the local day "yyyy-MM-dd"; with `endOfDay`, the start of the next local day
    // (an exclusive end, so that the whole last second of the day belongs to it).
    static std::optional<Date> dayArgument(const QJsonValue &value, bool endOfDay);
    static std::optional<double> secondsArgument(const QJsonValue &value);
    static std::optional<double> clockArgument(const QJsonValue &value, Date meetingStart);
    static bool hasNestedQuantifier(const QString &pattern);
    static bool isUnboundedQuantifier(const QList<QChar> &pattern, qsizetype index);
    // A "limit" argument: the default when absent, at least `minimum`, at most `maximumLimit`.
    static qint64 limitArgument(const QJsonValue &value, qint64 fallback, qint64 minimum);

    // ---- Scope ---------------------------------------------------------------------------------
    struct DateRange {
        std::optional<Date> start;   // inclusive
        std::optional<Date> end;     // exclusive
        std::optional<QString> error;
        bool contains(Date date) const { return (!start || date >= *start) && (!end || date < *end); }
    };
    DateRange dateRange(const QJsonObject &arguments) const;
    std::variant<QList<Meeting>, QString> resolveScope(const QJsonObject &arguments) const;
    QList<Meeting> meetingsInProjectSubtree(const Project &project) const;
    QList<Project> scopeProjects() const;
    QString ownerDepartment() const;
    QVariantMap notYetTranscribedExtras(const QList<Meeting> &meetings, const QJsonObject &arguments) const;

    // ---- Pipeline notes ------------------------------------------------------------------------
    bool awaitsTranscript(const Meeting &meeting) const;
    std::optional<QVariantMap> pipelineNote(const Meeting &meeting) const;
    QVariantMap liveRecordingNote(const ArchivePipelineStatus::LiveRecording &recording) const;
    static const QSet<QString> &transcriptToolNames();

    // ---- Transcript text -----------------------------------------------------------------------
    static QList<Utterance> lines(const Meeting &meeting);
    static QString transcriptLine(const Meeting &meeting, const Utterance &line);
    static QString transcriptText(const Meeting &meeting);

private:
    using Arguments = QJsonObject;

    QCoro::Task<QString> dispatch(QString name, Arguments args);
    std::optional<QString> recordingNote(const Arguments &arguments) const;
    std::optional<QString> notTranscribedNote(const QString &name, const Arguments &arguments) const;
    std::optional<QUuid> namedMeetingID(const Arguments &arguments) const;
    std::optional<Meeting> meetingArgument(const Arguments &arguments);
    // The first meeting of the pool with this id.
    std::optional<Meeting> poolMeeting(const QUuid &id) const;
    // The pool meeting whose UUID text stands under `key`; else `missing` (no UUID text there) or
    // the not-in-scope error.
    std::variant<Meeting, QString> meetingUnderKey(const Arguments &arguments, const QString &key, const QString &missing) const;
    // The first of the projects whose lower-cased name contains `lowered`.
    static std::optional<Project> firstProjectNamed(const QList<Project> &projects, const QString &lowered);
    // The non-empty names of the live records, in their order.
    template <class T>
    static QStringList liveNames(const QList<T> &records, QString (T::*name)() const)
    {
        QStringList names;
        for (const T &record : liveModels(records)) {
            QString text = (record.*name)();
            if (!text.isEmpty())
                names.append(std::move(text));
        }
        return names;
    }
    void touch(const QUuid &meetingID);
    void report(Activity::Kind kind, const QString &text = QString()) const;
    QString render(const QVariant &value) const { return renderJSON(value, m_config.isoDates); }
    static QString errorResult(const QString &text);
    QVariantMap meetingRow(const Meeting &meeting, qsizetype summaryLimit) const;
    QVariantMap transcriptPage(const Meeting &meeting, const QList<Utterance> &run, qsizetype total,
                               std::optional<qint64> offset) const;

    QCoro::Task<QString> searchTranscripts(Arguments arguments);
    QCoro::Task<QString> grepTranscripts(Arguments arguments);
    QString readTranscript(const Arguments &arguments);
    QString getTranscriptWindow(const Arguments &arguments);
    QString listMeetings(const Arguments &arguments);
    QString getMeeting(const Arguments &arguments);
    QString exportMeetingMarkdown(const Arguments &arguments);
    QString appHelp(const Arguments &arguments);
    QCoro::Task<QString> recognitionHealth();
    QString getParticipation(const Arguments &arguments);
    QString listAttachments(const Arguments &arguments);
    QString readAttachment(const Arguments &arguments);
    QString getBookmarks(const Arguments &arguments);
    QString listPeople(const Arguments &arguments);
    QString getPerson(const Arguments &arguments);
    QString listProjects(const Arguments &arguments);
    QString getProject(const Arguments &arguments);
    QString getScenarioResults(const Arguments &arguments);
    QString archiveStats(const Arguments &arguments);

    struct ScopedAttachment;
    QList<ScopedAttachment> scopedAttachments() const;
    QList<Project> attachmentScopeProjects() const;
    QVariantMap attachmentRow(const ScopedAttachment &scoped) const;
    void addPersonFacts(const Speaker &person, QVariantMap &row, bool includeNote, const QString &ownerDepartment) const;
    QVariantMap projectRow(const Project &project) const;
    static QVariantList scenarioRows(QList<ScenarioResult> results, qsizetype limit);

    Config m_config;
    ProjectTree m_projectTree;
    TranscriptSearchIndex &m_searchIndex;
    QList<QUuid> m_touchedMeetingIDs;
};

} // namespace sayloom

Q_DECLARE_METATYPE(sayloom::AssistantTools::ToolDate)
