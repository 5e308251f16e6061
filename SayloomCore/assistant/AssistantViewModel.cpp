#include "assistant/AssistantViewModel.h"

#include "assistant/AssistantStyle.h"
#include "assistant/DayDigest.h"
#include "assistant/MeetingAssistant.h"
#include "editing/RussianTexts.h"
#include "foundation/Error.h"
#include "foundation/Log.h"
#include "health/RecognitionHealthCache.h"
#include "recognition/RecognitionHealthInputBuilder.h"
#include "recognition/SpeakerStore.h"
#include "settings/AppSettings.h"
#include "settings/LanguageModelSettings.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

#include <QMetaObject>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

// Saves what an assistant step stored; a failure is reported to the store's health and
// otherwise left as it is (the records stay in the context, the next save takes them along).
void saveQuietly(ModelContext &context, const QString &what)
{
    try {
        context.save();
    } catch (const std::exception &error) {
        StoreHealth::shared().recordSaveFailure(error, what);
    }
}

bool isGone(const Record &record)
{
    return !record.isLive() || record.isDeleted();
}

// Runs an entry's body and then ends the task the shared way, whatever happened inside.
QCoro::Task<> runAnswerTask(std::shared_ptr<AssistantViewModel> self, AssistantTaskHandle task, QUuid conversationID,
                            std::function<QCoro::Task<>(AssistantTaskHandle)> body,
                            std::function<void()> end)
{
    try {
        co_await body(task);
    } catch (const std::exception &error) {
        Log::write(u"Assistant", QString(u"answer task ended with an error: "_s + QString::fromUtf8(error.what())));
    }
    AssistantViewModel::pendingConversationIDs().remove(conversationID);
    end();
    task->markFinished();
    self.reset();
}

} // namespace

// ---- Stage ----------------------------------------------------------------------------------------

QString AssistantViewModel::Stage::label() const
{
    switch (kind) {
    case Kind::reading:
        if (count == 0)
            return u"Подходящих встреч не нашлось…"_s;
        return u"Читаю транскрипты: "_s + meetingsCountText(count) + u"…"_s;
    case Kind::searching:
        return u"Ищу: «"_s + text + u"»…"_s;
    case Kind::readingMeeting:
        return u"Читаю встречу «"_s + text + u"»…"_s;
    case Kind::selecting:
        return u"Подбираю подходящие встречи…"_s;
    case Kind::thinking:
        return u"Думаю…"_s;
    case Kind::gathering:
        return u"Собираю данные…"_s;
    case Kind::indexing:
        return u"Готовлю поиск по архиву…"_s;
    }
    return QString();
}

// ---- Life -----------------------------------------------------------------------------------------

std::shared_ptr<AssistantViewModel> AssistantViewModel::create(TranscriptSearchIndex &searchIndex, SearchIndexWarmUp &warmUp)
{
    return create(searchIndex, warmUp, RecognitionHealthCache::shared());
}

std::shared_ptr<AssistantViewModel> AssistantViewModel::create(TranscriptSearchIndex &searchIndex, SearchIndexWarmUp &warmUp,
                                                               RecognitionHealthCache &healthCache,
                                                               BundleComputation bundleComputation)
{
    if (!bundleComputation) {
        bundleComputation = [](std::shared_ptr<ModelContainer> container, CancellationToken token) {
            return RecognitionHealthInputBuilder::bundle(std::move(container), token);
        };
    }
    return std::shared_ptr<AssistantViewModel>(
        new AssistantViewModel(searchIndex, warmUp, healthCache, std::move(bundleComputation)));
}

AssistantViewModel::AssistantViewModel(TranscriptSearchIndex &searchIndex, SearchIndexWarmUp &warmUp,
                                       RecognitionHealthCache &healthCache, BundleComputation bundleComputation)
    : m_searchIndex(searchIndex)
    , m_warmUp(warmUp)
    , m_healthCache(healthCache)
    , m_bundleComputation(std::move(bundleComputation))
{
}

AssistantViewModel::~AssistantViewModel() = default;

QSet<QUuid> &AssistantViewModel::pendingConversationIDs()
{
    static QSet<QUuid> pending;
    return pending;
}

// ---- Published state ------------------------------------------------------------------------------

void AssistantViewModel::setLoading(bool value)
{
    if (m_isLoading == value)
        return;
    m_isLoading = value;
    Q_EMIT isLoadingChanged();
}

void AssistantViewModel::setErrorText(const std::optional<QString> &value)
{
    if (m_errorText == value)
        return;
    m_errorText = value;
    Q_EMIT errorTextChanged();
}

void AssistantViewModel::setCoverageNote(const std::optional<QString> &value)
{
    if (m_coverageNote == value)
        return;
    m_coverageNote = value;
    Q_EMIT coverageNoteChanged();
}

void AssistantViewModel::setStreamingText(const std::optional<QString> &value)
{
    if (m_streamingText == value)
        return;
    m_streamingText = value;
    Q_EMIT streamingTextChanged();
}

void AssistantViewModel::setStage(const std::optional<Stage> &value)
{
    if (m_stage == value)
        return;
    m_stage = value;
    Q_EMIT stageChanged();
}

void AssistantViewModel::setActiveConversationID(const std::optional<QUuid> &value)
{
    if (m_activeConversationID == value)
        return;
    m_activeConversationID = value;
    Q_EMIT activeConversationIDChanged();
}

void AssistantViewModel::appendCoverageNote(const QString &note)
{
    if (m_coverageNote && !m_coverageNote->isEmpty())
        setCoverageNote(QString(*m_coverageNote + u' ' + note));
    else
        setCoverageNote(note);
}

// ---- Task plumbing --------------------------------------------------------------------------------

AssistantTaskHandle AssistantViewModel::startAnswerTask(const Conversation &conversation,
                                                        std::function<QCoro::Task<>(AssistantTaskHandle)> body)
{
    const QUuid id = conversation.id();
    pendingConversationIDs().insert(id);
    setActiveConversationID(id);
    setLoading(true);
    auto task = std::make_shared<AssistantTask>();
    m_currentTask = task;
    Q_EMIT currentTaskChanged();

    // The body starts on the next turn of the event loop, so that the entry returns first.
    std::shared_ptr<AssistantViewModel> self = shared_from_this();
    QMetaObject::invokeMethod(
        this,
        [self, task, id, body = std::move(body)]() mutable {
            AssistantViewModel *model = self.get();
            // The task runs on by itself; its end is reported through `task`.
            QCoro::Task<> running = runAnswerTask(self, task, id, std::move(body), [model] { model->setLoading(false); });
        },
        Qt::QueuedConnection);
    return task;
}

std::optional<LLMCorrectionService::Config> AssistantViewModel::acceptEntry(const Conversation &conversation)
{
    std::optional<LLMCorrectionService::Config> config = LLMCorrectionService::Config::fromSettings();
    if (!config) {
        setErrorText(notConfiguredText);
        return std::nullopt;
    }
    if (pendingConversationIDs().contains(conversation.id())) {
        setActiveConversationID(conversation.id());
        setErrorText(busyConversationText);
        return std::nullopt;
    }
    return config;
}

// ---- Entries --------------------------------------------------------------------------------------

AssistantTaskHandle AssistantViewModel::ask(const QString &question, Conversation conversation, ModelContext &context)
{
    const QString trimmed = question.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (m_isLoading)
        return {};
    std::optional<LLMCorrectionService::Config> config = acceptEntry(conversation);
    if (!config)
        return {};
    setErrorText(std::nullopt);
    setCoverageNote(std::nullopt);

    History history;
    for (const ChatTurn &turn : conversation.orderedTurns())
        history.append({turn.role(), turn.text()});

    ChatTurn turn(QUuid::createUuid(), ChatTurn::userRole, trimmed, Date::now());
    turn.setConversation(conversation);
    context.insert(turn);
    conversation.touch(trimmed);
    saveQuietly(context, u"вопрос ассистенту"_s);

    return startAnswer(AnswerRequest{trimmed, std::move(history), std::move(*config), conversation, &context});
}

AssistantTaskHandle AssistantViewModel::retryLastQuestion(Conversation conversation, ModelContext &context)
{
    if (m_isLoading)
        return {};
    std::optional<LLMCorrectionService::Config> config = acceptEntry(conversation);
    if (!config)
        return {};
    const QList<ChatTurn> turns = conversation.orderedTurns();
    qsizetype last = -1;
    for (qsizetype i = turns.size() - 1; i >= 0; --i) {
        if (turns[i].role() == ChatTurn::userRole) {
            last = i;
            break;
        }
    }
    if (last < 0)
        return {};
    History history;
    for (qsizetype i = 0; i < last; ++i)
        history.append({turns[i].role(), turns[i].text()});
    setErrorText(std::nullopt);
    setCoverageNote(std::nullopt);
    return startAnswer(AnswerRequest{turns[last].text(), std::move(history), std::move(*config), conversation, &context});
}

AssistantTaskHandle AssistantViewModel::startAnswer(AnswerRequest request)
{
    const Conversation conversation = request.conversation;
    return startAnswerTask(conversation, [this, request = std::move(request)](AssistantTaskHandle task) {
        return answerBody(request, std::move(task));
    });
}

// ---- The answer task ------------------------------------------------------------------------------

QCoro::Task<> AssistantViewModel::answerBody(AnswerRequest request, AssistantTaskHandle task)
{
    const CancellationToken token = task->token();
    PreparedQuestion prepared = prepareQuestion(request.question, request.conversation, *request.context);
    if (prepared.readFailed) {
        // An archive that cannot be read is not an empty one: nothing is answered from it.
        setStage(std::nullopt);
        setStreamingText(std::nullopt);
        setErrorText(archiveReadFailedText);
        co_return;
    }
    if (prepared.readyAnswer) {
        finishAnswer(request, prepared, *prepared.readyAnswer, {}, false, true);
        co_return;
    }

    const bool meetingChat = std::holds_alternative<Conversation::Scope::Meeting>(prepared.scope.value);
    const bool agentic = AppSettings::assistantToolsEnabled() && !meetingChat
        && prepared.pool.size() > MeetingAssistant::selectionThreshold;

    if (agentic) {
        std::optional<Answer> answer;
        std::exception_ptr failure;
        bool cancelled = false;
        try {
            answer = co_await agenticAnswer(request.question, request.history, prepared, request.config, request.context,
                                            token);
        } catch (const CancellationError &) {
            cancelled = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (cancelled) {
            setStage(std::nullopt);
            setStreamingText(std::nullopt);
            co_return;
        }
        if (answer) {
            finishAnswer(request, prepared, answer->text, answer->sources, true, false);
            co_return;
        }
        Log::write(u"Assistant", QString(fallbackLogLine + describeException(failure)));
        setStage(std::nullopt);
        if (!m_toolsUnsupportedNoticeShown) {
            m_toolsUnsupportedNoticeShown = true;
            appendCoverageNote(request.config.backend.isCLI() ? cliToolsNotice : apiToolsNotice);
        }
    }

    std::optional<Answer> answer;
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        answer = co_await answerFromContext(request.question, request.history, prepared, request.config, token);
    } catch (const CancellationError &) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!answer) {
        setStage(std::nullopt);
        setStreamingText(std::nullopt);
        if (!cancelled)
            setErrorText(describeException(failure));
        co_return;
    }
    finishAnswer(request, prepared, answer->text, answer->sources, false, false);
}

void AssistantViewModel::finishAnswer(const AnswerRequest &request, const PreparedQuestion &prepared, const QString &text,
                                      const QList<Meeting> &sources, bool agentic, bool ready)
{
    if (LLMCorrectionService::looksLikeToolMarkup(text)) {
        setStage(std::nullopt);
        setStreamingText(std::nullopt);
        setErrorText(markupRefusedText);
        return;
    }
    Conversation conversation = request.conversation;
    if (isGone(conversation)) {
        setStage(std::nullopt);
        setStreamingText(std::nullopt);
        return;
    }

    ChatTurn turn(QUuid::createUuid(), ChatTurn::assistantRole, text, Date::now());
    QList<SourceRef> refs;
    for (const Meeting &meeting : sources)
        refs.append(SourceRef{meeting.id(), meeting.title(), meeting.startedAt()});
    turn.setSources(refs);
    if (!ready)
        turn.setProvenance(provenance(request.config, agentic));
    turn.setConversation(conversation);
    ModelContext &context = *request.context;
    context.insert(turn);
    conversation.touch();
    saveQuietly(context, u"ответ ассистента"_s);

    setStage(std::nullopt);
    setStreamingText(std::nullopt);
    startFollowUps(turn, request.question, text, prepared.framing, request.config);
}

namespace {

QCoro::Task<> runFollowUps(std::weak_ptr<AssistantViewModel> weak, AssistantTaskHandle task, ChatTurn turn,
                           QString question, QString answer, std::optional<QString> framing,
                           LLMCorrectionService::Config config)
{
    std::shared_ptr<AssistantViewModel> self = weak.lock();
    if (!self || !AppSettings::followUpsEnabled() || answer.trimmed().isEmpty()) {
        task->markFinished();
        co_return;
    }
    QStringList questions;
    try {
        questions = co_await self->service().followUps(question, answer, framing, config, task->token());
    } catch (const std::exception &) {
        questions.clear();
    }
    if (!questions.isEmpty() && !isGone(turn)) {
        turn.setFollowUps(questions);
        saveQuietly(*turn.modelContext(), u"вопросы для продолжения"_s);
    }
    task->markFinished();
}

} // namespace

void AssistantViewModel::startFollowUps(ChatTurn turn, QString question, QString answer, std::optional<QString> framing,
                                        LLMCorrectionService::Config config)
{
    auto task = std::make_shared<AssistantTask>();
    m_followUpTask = task;
    Q_EMIT followUpTaskChanged();
    std::weak_ptr<AssistantViewModel> weak = weak_from_this();
    // Runs after the answer task has ended; holds the view model only weakly until then.
    QMetaObject::invokeMethod(
        this,
        [weak, task, turn, question, answer, framing, config]() {
            QCoro::Task<> running = runFollowUps(weak, task, turn, question, answer, framing, config);
        },
        Qt::QueuedConnection);
}

// ---- Day digest -----------------------------------------------------------------------------------

namespace {

struct DigestWork {
    std::optional<QList<DayDigest::MeetingInput>> inputs;   // none: the day could not be read
    QString dayLabel;
    QString meetingsText;
    std::optional<QString> ownerSentence;
    std::optional<QString> styleText;
    QList<SourceRef> sources;
    QString signature;
};

} // namespace

AssistantTaskHandle AssistantViewModel::digestDay(Conversation conversation, const QSet<QUuid> &busyMeetingIDs,
                                                  ModelContext &context)
{
    const Conversation::Scope scope = conversation.scope();
    const auto *day = std::get_if<Conversation::Scope::Day>(&scope.value);
    if (!day)
        return {};
    if (m_isLoading)
        return {};
    std::optional<LLMCorrectionService::Config> config = acceptEntry(conversation);
    if (!config)
        return {};
    setErrorText(std::nullopt);
    setCoverageNote(std::nullopt);

    const auto [start, end] = dayInterval(day->start);
    std::optional<QList<Meeting>> meetings = DayDigest::dayMeetings(start, end, context);
    std::optional<Speaker> owner;
    try {
        owner = SpeakerStore::localUser(context);
    } catch (const std::exception &) {
        meetings.reset();
    }
    DigestWork work;
    work.dayLabel = conversation.scopeTitle();
    if (meetings) {
        QList<DayDigest::MeetingInput> inputs;
        for (const Meeting &meeting : *meetings) {
            inputs.append(DayDigest::MeetingInput(meeting, busyMeetingIDs.contains(meeting.id())));
            work.sources.append(SourceRef{meeting.id(), meeting.title(), meeting.startedAt()});
        }
        work.signature = DayDigest::signature(*meetings, busyMeetingIDs);
        work.meetingsText = DayDigest::prompt(inputs, work.dayLabel, QTimeZone::systemTimeZone());
        work.ownerSentence = MeetingAssistant::ownerLine(owner ? std::optional<QString>(owner->name()) : std::nullopt);
        work.styleText = AppSettings::assistantStyle().instructions();
        work.inputs = std::move(inputs);
    }

    const LLMCorrectionService::Config digestConfig = *config;
    ModelContext *contextPointer = &context;
    return startAnswerTask(conversation, [this, work, digestConfig, conversation, contextPointer](AssistantTaskHandle task) {
        return digestBody(work.inputs.has_value(), work.inputs ? work.inputs->isEmpty() : true, work.dayLabel,
                          work.meetingsText, work.ownerSentence, work.styleText, work.sources, work.signature, digestConfig,
                          conversation, contextPointer, std::move(task));
    });
}

QCoro::Task<> AssistantViewModel::digestBody(bool readable, bool empty, QString dayLabel, QString meetingsText,
                                             std::optional<QString> ownerSentence, std::optional<QString> styleText,
                                             QList<SourceRef> sources, QString signature,
                                             LLMCorrectionService::Config config, Conversation conversation,
                                             ModelContext *context, AssistantTaskHandle task)
{
    const CancellationToken token = task->token();
    setStage(Stage::gathering());
    if (!readable) {
        setStage(std::nullopt);
        setErrorText(archiveReadFailedText);
        co_return;
    }
    QString text;
    if (!empty) {
        setStage(Stage::thinking());
        std::exception_ptr failure;
        bool cancelled = false;
        bool done = false;
        try {
            text = co_await m_service.dayDigest(meetingsText, ownerSentence, styleText, config, token);
            done = true;
        } catch (const CancellationError &) {
            cancelled = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!done) {
            setStage(std::nullopt);
            if (!cancelled)
                setErrorText(describeException(failure));
            co_return;
        }
    } else {
        const QString label = dayLabel.isEmpty() ? u"этот день"_s : dayLabel;
        text = u"За "_s + label + u" встреч нет."_s;
    }
    if (token.isCancelled() || isGone(conversation)) {
        setStage(std::nullopt);
        co_return;
    }

    ChatTurn turn(QUuid::createUuid(), ChatTurn::assistantRole, text, Date::now());
    turn.setSources(sources);
    ChatProvenance digestProvenance = provenance(config, false);
    digestProvenance.digest = true;
    digestProvenance.digestSignature = signature;
    turn.setProvenance(digestProvenance);
    turn.setConversation(conversation);
    context->insert(turn);
    conversation.touch();
    saveQuietly(*context, u"сводка дня"_s);
    setStage(std::nullopt);
}

} // namespace sayloom
