#pragma once

#include "assistant/AssistantTask.h"
#include "assistant/ChatTurn.h"
#include "assistant/Conversation.h"
#include "assistanttools/AssistantTools.h"
#include "health/RecognitionHealthBundle.h"
#include "foundation/Date.h"
#include "llm/LLMCorrectionService.h"
#include "projects/ProjectTree.h"
#include "records/Meeting.h"
#include "records/Project.h"
#include "records/Speaker.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace sayloom {

class ModelContainer;
class ModelContext;
class RecognitionHealthCache;
class SearchIndexWarmUp;
class TranscriptSearchIndex;
struct RecognitionHealthBundle;

// The object behind every place where the user asks the assistant something: it accepts a
// question for a stored chat, narrows the archive to the meetings the answer may use, answers
// through the archive tools or over meetings chosen in advance, and stores the answer with its
// sources, provenance and follow-up questions. Lives on the main thread and is owned through a
// `shared_ptr`: its tasks hold it strongly while they run, the callbacks they hand out weakly.
// One answer at a time per view model, and one per conversation across all of them.
class AssistantViewModel : public QObject, public std::enable_shared_from_this<AssistantViewModel> {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    // The step a running answer is in; `label` is its status line.
    struct Stage {
        enum class Kind { reading, searching, readingMeeting, selecting, thinking, gathering, indexing };
        Kind kind = Kind::thinking;
        qint64 count = 0;   // reading
        QString text;       // searching (the query), readingMeeting (the title)

        static Stage reading(qint64 meetings) { return {Kind::reading, meetings, {}}; }
        static Stage searching(QString query) { return {Kind::searching, 0, std::move(query)}; }
        static Stage readingMeeting(QString title) { return {Kind::readingMeeting, 0, std::move(title)}; }
        static Stage selecting() { return {Kind::selecting, 0, {}}; }
        static Stage thinking() { return {Kind::thinking, 0, {}}; }
        static Stage gathering() { return {Kind::gathering, 0, {}}; }
        static Stage indexing() { return {Kind::indexing, 0, {}}; }

        QString label() const;
        bool operator==(const Stage &) const = default;
    };

    // The one-entry cache of the recognition audit.
    struct RecognitionAuditCacheEntry {
        qint64 signature = 0;
        qint64 generation = 0;
        QString dismissalKey;
        AssistantTools::RecognitionAudit audit;
    };

    // Computes the recognition check's bundle over a context of its own on the container; ends
    // with `CancellationError` once the token is cancelled.
    using BundleComputation =
        std::function<QCoro::Task<RecognitionHealthBundle>(std::shared_ptr<ModelContainer>, CancellationToken)>;

    // Everything the answer to one question works with besides the model: the scope, the pool of
    // meetings, the prompt pieces and the projects.
    struct PreparedQuestion {
        Conversation::Scope scope;
        QString now;
        std::optional<QString> framing;
        std::optional<QString> ownerLine;
        std::optional<QString> style;
        std::optional<QString> help;
        QList<Meeting> pool;
        QList<Project> projects;
        ProjectTree projectTree;
        QList<Project> projectsInScope;
        QHash<QUuid, Project> projectsByID;
        std::optional<QString> readyAnswer;   // the asked period holds no meeting
        bool readFailed = false;              // the archive could not be read
    };

    // An answer and the meetings it drew on, in order.
    struct Answer {
        QString text;
        QList<Meeting> sources;
    };

    using History = QList<LLMCorrectionService::HistoryTurn>;

    static inline const QString notConfiguredText =
        QStringLiteral("LLM не настроена. Включите и настройте её в настройках приложения.");
    static inline const QString busyConversationText = QStringLiteral("В этой беседе уже готовится ответ — дождитесь его.");
    static inline const QString archiveReadFailedText =
        QStringLiteral("Не удалось прочитать встречи из архива — попробуйте ещё раз.");
    static inline const QString markupRefusedText = QStringLiteral(
        "Модель вернула служебную разметку вместо ответа. Попробуйте переспросить или выбрать другую модель в настройках.");
    static inline const QString apiToolsNotice = QStringLiteral(
        "Расширенный режим (поиск по архиву) недоступен для текущей модели — отвечаю по подобранным встречам. Для "
        "полного режима выберите модель с поддержкой инструментов.");
    static inline const QString cliToolsNotice =
        QStringLiteral("Не удалось выполнить расширенный поиск по архиву — отвечаю по подобранным встречам.");
    static inline const QString indexCutNote =
        QStringLiteral("Учтены не все встречи — их много, рассмотрены самые недавние.");
    static inline const QString selectionFailedNote =
        QStringLiteral("Не удалось отобрать встречи по релевантности — взяты самые недавние.");
    static inline const QString fallbackLogLine = QStringLiteral("agentic FAILED, falling back to two-stage: ");

    // Model turns with tools of the agentic loop.
    static constexpr int apiTurnLimit = 8;
    static constexpr int cliTurnLimit = 4;
    static constexpr qint64 toolTranscriptLimit = 16000;
    static constexpr qsizetype apiMaterialsCap = 15000;
    static constexpr qsizetype cliMaterialsCap = 16000;
    static constexpr qsizetype meetingBudgetFloor = 1000;
    static constexpr qsizetype scenarioResultLimit = 3000;
    static constexpr int recentMeetingsCount = 4;

    // The search index (and its warm-up) that the archive tools search; the recognition health
    // cache that the recognition audit shares with the rest of the application.
    static std::shared_ptr<AssistantViewModel> create(TranscriptSearchIndex &searchIndex, SearchIndexWarmUp &warmUp);
    static std::shared_ptr<AssistantViewModel> create(TranscriptSearchIndex &searchIndex, SearchIndexWarmUp &warmUp,
                                                      RecognitionHealthCache &healthCache,
                                                      BundleComputation bundleComputation = {});
    ~AssistantViewModel() override;

    // ---- Published state ----------------------------------------------------------------------
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    const std::optional<QString> &coverageNote() const { return m_coverageNote; }
    const std::optional<QString> &streamingText() const { return m_streamingText; }
    const std::optional<Stage> &stage() const { return m_stage; }
    const std::optional<QUuid> &activeConversationID() const { return m_activeConversationID; }
    bool toolsUnsupportedNoticeShown() const { return m_toolsUnsupportedNoticeShown; }
    const AssistantTaskHandle &currentTask() const { return m_currentTask; }
    const AssistantTaskHandle &followUpTask() const { return m_followUpTask; }
    const std::optional<RecognitionAuditCacheEntry> &recognitionAuditCache() const { return m_recognitionAuditCache; }
    LLMCorrectionService &service() { return m_service; }

    // The conversations whose answer or digest some view model of this process is writing now.
    static QSet<QUuid> &pendingConversationIDs();

    // ---- Entries ------------------------------------------------------------------------------
    // Stores the question in the conversation and starts its answer; none when refused.
    AssistantTaskHandle ask(const QString &question, Conversation conversation, ModelContext &context);
    // Answers the last stored question of the conversation again; none when refused.
    AssistantTaskHandle retryLastQuestion(Conversation conversation, ModelContext &context);
    // Writes the digest of the day conversation's day; `busyMeetingIDs` are still being processed.
    AssistantTaskHandle digestDay(Conversation conversation, const QSet<QUuid> &busyMeetingIDs, ModelContext &context);

    void appendCoverageNote(const QString &note);

    // ---- Recognition audit --------------------------------------------------------------------
    // The recognition check in sentences the model can quote, without dismissed findings; none
    // when it could not be completed. Cached while the recognition state stays the same.
    QCoro::Task<std::optional<AssistantTools::RecognitionAudit>> recognitionAudit(ModelContext &context,
                                                                                  CancellationToken token = {});
    // The shared cache's bundle for the signature, or one computed now (kept in the shared cache
    // only when no save came between `generation` and its end); none when cancelled, stopped by
    // a deleting save or failed.
    QCoro::Task<std::optional<RecognitionHealthBundle>> loadRecognitionBundle(std::shared_ptr<ModelContainer> container,
                                                                              qint64 signature, qint64 generation,
                                                                              CancellationToken token = {});

    // ---- Pure pieces ---------------------------------------------------------------------------
    // The calendar day of `date` in `zone`: from its start to the start of the next day (23 or
    // 25 hours across a clock change).
    static std::pair<Date, Date> dayInterval(Date date, const QTimeZone &zone = QTimeZone::systemTimeZone());
    static std::optional<QString> scopeFraming(const Conversation::Scope &scope, const QString &scopeTitle);
    static QString projectDescription(const Project &project, const QString &parentPath, const QStringList &childNames);
    static std::optional<QString> personDescription(const Speaker &person, const std::optional<QString> &ownerDepartment);
    static QList<Project> scopedProjects(const Conversation::Scope &scope, const ProjectTree &tree,
                                         const QList<Project> &projects);
    static QList<Project> projectsForMeetings(const QList<Meeting> &meetings, const QList<Project> &base,
                                              const ProjectTree &tree, const QHash<QUuid, Project> &projectsByID);
    static QList<Meeting> recentMeetings(const QList<Meeting> &meetings);
    static ChatProvenance provenance(const LLMCorrectionService::Config &config, bool agentic);
    // The newest whole turns whose texts together fit `budget` characters, oldest first.
    static History boundedHistory(const History &history, qsizetype budget);
    // The per-meeting budget of the configuration's model profile, which also bounds the history.
    static qsizetype perMeetingBudget(const LLMCorrectionService::Config &config);

    // Step one of every answer: scope, pool, prompt pieces and projects.
    PreparedQuestion prepareQuestion(const QString &question, const Conversation &conversation, ModelContext &context);
    // The answer over meetings chosen in advance (relevance selection among many), streamed into
    // `streamingText`.
    QCoro::Task<Answer> answerFromContext(QString question, History history, PreparedQuestion prepared,
                                          LLMCorrectionService::Config config, CancellationToken token);

Q_SIGNALS:
    void isLoadingChanged();
    void errorTextChanged();
    void coverageNoteChanged();
    void streamingTextChanged();
    void stageChanged();
    void activeConversationIDChanged();
    void currentTaskChanged();
    void followUpTaskChanged();

private:
    AssistantViewModel(TranscriptSearchIndex &searchIndex, SearchIndexWarmUp &warmUp, RecognitionHealthCache &healthCache,
                       BundleComputation bundleComputation);

    struct AnswerRequest {
        QString question;
        History history;
        LLMCorrectionService::Config config;
        Conversation conversation;
        ModelContext *context = nullptr;
    };
    // The refusals shared by the entries (no model configured, an answer pending in the
    // conversation): the configuration when the entry may go on, else none with `errorText` set.
    std::optional<LLMCorrectionService::Config> acceptEntry(const Conversation &conversation);
    AssistantTaskHandle startAnswerTask(const Conversation &conversation,
                                        std::function<QCoro::Task<>(AssistantTaskHandle)> body);
    AssistantTaskHandle startAnswer(AnswerRequest request);
    QCoro::Task<> answerBody(AnswerRequest request, AssistantTaskHandle task);
    QCoro::Task<Answer> agenticAnswer(QString question, History history, PreparedQuestion prepared,
                                      LLMCorrectionService::Config config, ModelContext *context, CancellationToken token);
    void finishAnswer(const AnswerRequest &request, const PreparedQuestion &prepared, const QString &text,
                      const QList<Meeting> &sources, bool agentic, bool ready);
    QCoro::Task<> digestBody(bool readable, bool empty, QString dayLabel, QString meetingsText,
                             std::optional<QString> ownerSentence, std::optional<QString> styleText,
                             QList<SourceRef> sources, QString signature, LLMCorrectionService::Config config,
                             Conversation conversation, ModelContext *context, AssistantTaskHandle task);
    void startFollowUps(ChatTurn turn, QString question, QString answer, std::optional<QString> framing,
                        LLMCorrectionService::Config config);
    QCoro::Task<std::optional<QHash<QString, std::pair<qint64, qint64>>>> impacts(RecognitionHealthBundle bundle,
                                                                                 bool looseMargin,
                                                                                 CancellationToken token);

    void setLoading(bool value);
    void setErrorText(const std::optional<QString> &value);
    void setCoverageNote(const std::optional<QString> &value);
    void setStreamingText(const std::optional<QString> &value);
    void setStage(const std::optional<Stage> &value);
    void setActiveConversationID(const std::optional<QUuid> &value);

    TranscriptSearchIndex &m_searchIndex;
    SearchIndexWarmUp &m_warmUp;
    RecognitionHealthCache &m_healthCache;
    BundleComputation m_bundleComputation;
    LLMCorrectionService m_service;

    bool m_isLoading = false;
    std::optional<QString> m_errorText;
    std::optional<QString> m_coverageNote;
    std::optional<QString> m_streamingText;
    std::optional<Stage> m_stage;
    std::optional<QUuid> m_activeConversationID;
    bool m_toolsUnsupportedNoticeShown = false;
    AssistantTaskHandle m_currentTask;
    AssistantTaskHandle m_followUpTask;
    std::optional<RecognitionAuditCacheEntry> m_recognitionAuditCache;
};

} // namespace sayloom
