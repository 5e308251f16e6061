#include "mcp/MCPToolExecutor.h"

#include "assistanttools/AssistantToolCatalogue.h"
#include "assistanttools/AssistantTools.h"
#include "mcp/MCPArchiveEdits.h"
#include "mcp/MCPProjectFiling.h"
#include "mcp/MCPServer.h"
#include "recognition/SpeakerStore.h"
#include "records/MeetingPhase.h"
#include "search/SearchIndexWarmUp.h"
#include "foundation/UuidText.h"
#include "settings/AppSettings.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/SaveSignal.h"

#include <QPointer>
#include <QRegularExpression>

#include <future>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using Json = nlohmann::json;

const QString listMeetingsAddendum =
    u"Если сейчас идёт запись звонка, в ответе есть поле liveRecording (id, начало, приложение, сколько идёт) — это ещё "
    u"не встреча: текста и участников нет до конца записи и обработки. У встречи, чья расшифровка не готова, есть поле "
    u"pipeline (stage: queued/transcribing — текста ещё нет; pending/reprocessing — обработка не завершена, см. note; "
    u"summarizing — текст есть; ahead — сколько встреч перед ней). Фильтр participant такие встречи не отсекает: "
    u"участников у них до расшифровки нет."_s;

QString refusal(const QString &text)
{
    return MCPServer::compactText(Json{{"error", text.toStdString()}}).value_or(u"{\"error\":\"ошибка\"}"_s);
}

const Json &convertedAssistantTools()
{
    static const Json tools = [] {
        Json list = Json::array();
        const Json catalogue = Json::parse(AssistantToolCatalogue::catalogueJSON().toStdString(), nullptr, false);
        if (!catalogue.is_array())
            return list;
        for (const Json &entry : catalogue) {
            if (std::optional<Json> tool = MCPToolExecutor::mcpTool(entry))
                list.push_back(std::move(*tool));
        }
        return list;
    }();
    return tools;
}

} // namespace

MCPToolExecutor::MCPToolExecutor(std::shared_ptr<ModelContainer> container, PipelineProvider pipeline, QObject *parent)
    : QObject(parent), m_container(std::move(container)), m_pipeline(std::move(pipeline)),
      m_warmUp(std::make_unique<SearchIndexWarmUp>(m_searchIndex, m_container))
{
    if (m_container)
        connect(m_container.get(), &ModelContainer::didSave, this, &MCPToolExecutor::handleSave);
}

MCPToolExecutor::~MCPToolExecutor()
{
    m_warmUp->cancel();
}

const QSet<QString> &MCPToolExecutor::offeredAssistantTools()
{
    static const QSet<QString> names{
        u"search_transcripts"_s, u"grep_transcripts"_s, u"list_meetings"_s, u"get_meeting"_s,
        u"export_meeting_markdown"_s, u"list_attachments"_s, u"read_attachment"_s, u"read_transcript"_s,
        u"get_transcript_window"_s, u"get_scenario_results"_s, u"get_bookmarks"_s, u"get_participation"_s,
        u"list_people"_s, u"get_person"_s, u"list_projects"_s, u"get_project"_s, u"archive_stats"_s};
    return names;
}

std::optional<Json> MCPToolExecutor::mcpTool(const Json &entry)
{
    if (!entry.is_object() || !entry.contains("function") || !entry["function"].is_object())
        return std::nullopt;
    const Json &function = entry["function"];
    if (!function.contains("name") || !function["name"].is_string())
        return std::nullopt;
    const std::string name = function["name"].get<std::string>();
    if (!offeredAssistantTools().contains(QString::fromStdString(name)))
        return std::nullopt;
    Json tool{{"name", name}};
    if (function.contains("description") && function["description"].is_string()) {
        std::string description = function["description"].get<std::string>();
        if (name == "list_meetings")
            description += " " + listMeetingsAddendum.toStdString();
        tool["description"] = description;
    }
    if (function.contains("parameters") && function["parameters"].is_object())
        tool["inputSchema"] = function["parameters"];
    else
        tool["inputSchema"] = Json{{"type", "object"}, {"properties", Json::object()}};
    tool["annotations"] = Json{{"readOnlyHint", true}, {"destructiveHint", false}, {"idempotentHint", true}, {"openWorldHint", false}};
    return tool;
}

Json MCPToolExecutor::toolList()
{
    Json list = convertedAssistantTools();
    if (AppSettings::mcpServerProjectFiling()) {
        for (const Json &tool : MCPProjectFiling::tools())
            list.push_back(tool);
    }
    if (AppSettings::mcpServerArchiveEdits()) {
        for (const Json &tool : MCPArchiveEdits::tools())
            list.push_back(tool);
    }
    return list;
}

std::optional<QString> MCPToolExecutor::recordingRefusal(const QString &arguments, const QSet<QUuid> &recordingIDs)
{
    if (recordingIDs.isEmpty())
        return std::nullopt;
    const Json object = MCPProjectFiling::argumentsObject(arguments);
    QStringList candidates;
    if (const auto one = object.find("meeting_id"); one != object.end() && one->is_string())
        candidates.append(QString::fromStdString(one->get<std::string>()));
    if (const auto many = object.find("meeting_ids"); many != object.end()) {
        if (many->is_array()) {
            for (const Json &element : *many) {
                if (element.is_string())
                    candidates.append(QString::fromStdString(element.get<std::string>()));
            }
        } else if (many->is_string()) {
            candidates.append(QString::fromStdString(many->get<std::string>()));
        }
    }
    QStringList kept;
    for (const QString &candidate : std::as_const(candidates)) {
        const std::optional<QUuid> id = MCPProjectFiling::uuidArgument(candidate);
        if (id && recordingIDs.contains(*id))
            kept.append(uuidText(*id));
    }
    if (kept.isEmpty())
        return std::nullopt;
    return u"встреча "_s + kept.join(u", "_s)
           + u" ещё записывается: менять её можно будет после окончания записи и обработки — уберите её из запроса и повторите"_s;
}

QString MCPToolExecutor::runChangingTool(const QString &name, const QString &arguments)
{
    const Inputs current = inputs();
    QSet<QUuid> recordingIDs;
    for (const ArchivePipelineStatus::RecordingRow &row : current.recordingRows)
        recordingIDs.insert(row.id);
    if (m_pipeline) {
        if (const std::optional<QUuid> recording = m_pipeline().recordingMeetingID)
            recordingIDs.insert(*recording);
    }
    if (const std::optional<QString> refusalText = recordingRefusal(arguments, recordingIDs))
        return refusal(*refusalText);
    if (!m_container)
        return refusal(u"архив недоступен"_s);
    ModelContext &context = m_container->mainContext();
    QList<Project> projects = current.allProjects;
    try {
        projects = context.fetch<Project>();
    } catch (const std::exception &) {
    }
    projects = liveModels(projects);
    if (MCPProjectFiling::toolNames().contains(name))
        return MCPProjectFiling::run(name, arguments, current.pool, projects, context);
    return MCPArchiveEdits::run(name, arguments, current.pool, projects, context);
}

QString MCPToolExecutor::clampLimit(const QString &arguments)
{
    std::optional<Json> value = MCPServer::parse(arguments);
    if (!value || !value->is_object() || !value->contains("limit"))
        return arguments;
    const Json &limit = (*value)["limit"];
    qint64 number = 0;
    if (limit.is_number_integer()) {
        number = limit.is_number_unsigned() ? qint64(std::min<quint64>(limit.get<quint64>(), quint64(limitCap + 1)))
                                            : limit.get<qint64>();
    } else if (limit.is_number_float()) {
        const double fraction = limit.get<double>();
        number = fraction >= double(limitCap + 1) ? limitCap + 1 : qint64(fraction);
    } else if (limit.is_string()) {
        const QString text = QString::fromStdString(limit.get<std::string>());
        static const QRegularExpression decimal(u"^[+-]?[0-9]+$"_s);
        if (!decimal.match(text).hasMatch())
            return arguments;
        const QString digits = text.startsWith(u'+') ? text.mid(1) : text;
        bool ok = false;
        number = digits.toLongLong(&ok);
        if (!ok)
            number = digits.startsWith(u'-') ? 0 : limitCap + 1; // beyond 64 bits
    }
    if (number <= limitCap)
        return arguments;
    (*value)["limit"] = limitCap;
    return MCPServer::compactText(*value).value_or(arguments);
}

void MCPToolExecutor::clearSearchIndex()
{
    m_warmUp->cancel();
    m_searchIndex.invalidate();
}

MCPToolExecutor::Inputs MCPToolExecutor::inputs()
{
    if (m_cachedInputs) {
        m_cachedInputs->pool = liveModels(m_cachedInputs->pool);
        m_cachedInputs->allProjects = liveModels(m_cachedInputs->allProjects);
        return *m_cachedInputs;
    }
    Inputs fresh;
    if (m_container) {
        ModelContext &context = m_container->mainContext();
        QList<Meeting> meetings;
        try {
            meetings = context.fetch<Meeting>();
        } catch (const std::exception &) {
        }
        for (const Meeting &meeting : std::as_const(meetings)) {
            if (meeting.phase() == MeetingPhase::recording)
                fresh.recordingRows.append({meeting.id(), meeting.startedAt(), meeting.sourceApp()});
            else
                fresh.pool.append(meeting);
        }
        try {
            fresh.allProjects = context.fetch<Project>();
        } catch (const std::exception &) {
        }
        try {
            if (const std::optional<Speaker> owner = SpeakerStore::localUser(context))
                fresh.ownerLabel = owner->name();
        } catch (const std::exception &) {
        }
    }
    m_cachedInputs = fresh;
    return fresh;
}

void MCPToolExecutor::handleSave(const SaveNotice &notice)
{
    if (!AppSettings::mcpServerEnabled()) {
        m_missedSaveWhileDisabled = true;
        return;
    }
    const std::optional<SaveSignal::Summary> summary = SaveSignal::summary(notice.userInfo);
    if (SaveSignal::touches(u"Meeting"_s, summary) || SaveSignal::touches(u"Utterance"_s, summary)
        || SaveSignal::touches(u"Speaker"_s, summary))
        clearSearchIndex();
    m_cachedInputs.reset();
}

QCoro::Task<QString> MCPToolExecutor::run(QString name, QString arguments)
{
    if (m_missedSaveWhileDisabled) {
        m_cachedInputs.reset();
        clearSearchIndex();
        m_missedSaveWhileDisabled = false;
    }
    if (!AppSettings::mcpServerEnabled())
        co_return refusal(u"MCP-сервер выключен в настройках Sayloom"_s);
    if (MCPProjectFiling::toolNames().contains(name)) {
        if (!AppSettings::mcpServerProjectFiling())
            co_return refusal(u"раскладка встреч по проектам через MCP выключена в настройках Sayloom"_s);
        co_return runChangingTool(name, arguments);
    }
    if (MCPArchiveEdits::toolNames().contains(name)) {
        if (!AppSettings::mcpServerArchiveEdits())
            co_return refusal(u"переименование встреч и управление проектами через MCP выключены в настройках Sayloom"_s);
        co_return runChangingTool(name, arguments);
    }
    if (name == u"get_live_transcript"_s && !AppSettings::mcpServerLiveTranscript())
        co_return refusal(u"чтение живой расшифровки через MCP выключено в настройках Sayloom"_s);
    if (!offeredAssistantTools().contains(name))
        co_return refusal(u"инструмент недоступен через MCP: "_s + name);

    const Inputs current = inputs();
    const ArchivePipelineStatus::Pipeline pipeline = m_pipeline ? m_pipeline() : ArchivePipelineStatus::Pipeline{};
    AssistantTools::Config config;
    config.pool = current.pool;
    config.allProjects = current.allProjects;
    config.projectsInScope = current.allProjects;
    config.meetingLinks = true;
    config.liveTranscriptHint = AppSettings::mcpServerLiveTranscript();
    config.pipelineStatus = ArchivePipelineStatus::build(pipeline, current.recordingRows, Date::now());
    config.isoDates = true;
    if (current.ownerLabel) {
        const QString trimmed = current.ownerLabel->trimmed();
        if (!trimmed.isEmpty())
            config.ownerLabel = trimmed;
    }
    config.transcriptCharLimit = transcriptCharLimit;
    QPointer<MCPToolExecutor> self(this);
    if (name == u"search_transcripts"_s || name == u"grep_transcripts"_s) {
        // The index is filled off the main thread before the tool reads it.
        co_await m_warmUp->warm(current.pool);
        if (!self)
            co_return refusal(u"ошибка"_s);
    }
    AssistantTools tools(std::move(config), m_searchIndex);
    co_return co_await tools.execute(name, clampLimit(arguments));
}

QString MCPToolExecutor::runBlocking(const QString &name, const QString &arguments)
{
    auto promise = std::make_shared<std::promise<QString>>();
    std::future<QString> answer = promise->get_future();
    const bool posted = QMetaObject::invokeMethod(
        this,
        [this, name, arguments, promise] {
            m_running.remove_if([](const QCoro::Task<> &task) { return task.isReady(); });
            m_running.push_back([](MCPToolExecutor *executor, QString name, QString arguments,
                                   std::shared_ptr<std::promise<QString>> promise) -> QCoro::Task<> {
                QString text;
                try {
                    text = co_await executor->run(name, arguments);
                } catch (const std::exception &error) {
                    text = refusal(QString::fromUtf8(error.what()));
                }
                promise->set_value(text);
            }(this, name, arguments, promise));
        },
        Qt::QueuedConnection);
    if (!posted)
        return refusal(u"MCP-сервер выключен в настройках Sayloom"_s);
    try {
        return answer.get();
    } catch (const std::future_error &) {
        // The run was dropped with the executor before it answered.
        return refusal(u"MCP-сервер выключен в настройках Sayloom"_s);
    }
}

std::shared_ptr<const MCPBridgeListener::Backend> MCPToolExecutor::backend()
{
    auto served = std::make_shared<MCPBridgeListener::Backend>();
    served->toolList = [] { return toolList(); };
    QPointer<MCPToolExecutor> self(this);
    served->runTool = [self](const QString &name, const QString &arguments) {
        // The executor lives on the main thread for the whole run.
        if (!self)
            return refusal(u"MCP-сервер выключен в настройках Sayloom"_s);
        return self->runBlocking(name, arguments);
    };
    return served;
}

} // namespace sayloom
