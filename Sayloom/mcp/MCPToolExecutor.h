#pragma once

#include "assistanttools/ArchivePipelineStatus.h"
#include "mcp/MCPBridgeListener.h"
#include "records/Meeting.h"
#include "records/Project.h"
#include "search/TranscriptSearchIndex.h"
#include "store/SaveNotice.h"

#include <QCoroTask>
#include <QObject>

#include <nlohmann/json.hpp>

#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace sayloom {

class ModelContainer;
class SearchIndexWarmUp;

// The tools outside MCP clients may call: seventeen of the assistant's archive tools, read-only,
// over the whole archive. Runs a tool by name with its JSON argument text and always answers
// with JSON text (a refusal is {"error": …}). Keeps its own search index and a cache of the
// archive's meetings and projects, both dropped by the saves that make them stale. Lives on the
// main thread; the listener's connection threads reach it through `backend()`.
class MCPToolExecutor : public QObject {
    Q_OBJECT

public:
    struct Inputs {
        QList<Meeting> pool;
        QList<Project> allProjects;
        QList<ArchivePipelineStatus::RecordingRow> recordingRows;
        std::optional<QString> ownerLabel;
    };
    using PipelineProvider = std::function<ArchivePipelineStatus::Pipeline()>;

    static constexpr qint64 limitCap = 200;
    static constexpr qint64 transcriptCharLimit = 36000;

    MCPToolExecutor(std::shared_ptr<ModelContainer> container, PipelineProvider pipeline, QObject *parent = nullptr);
    ~MCPToolExecutor() override;

    // The tool objects offered now (`name`, `description`, `inputSchema`, `annotations`). Any thread.
    static nlohmann::json toolList();
    static const QSet<QString> &offeredAssistantTools();
    // The MCP form of one entry of the assistant's catalogue; none for a tool not offered.
    static std::optional<nlohmann::json> mcpTool(const nlohmann::json &entry);
    // The arguments with a "limit" above the cap lowered to it.
    static QString clampLimit(const QString &arguments);

    // The refusal of a changing call that names a meeting still being recorded.
    static std::optional<QString> recordingRefusal(const QString &arguments, const QSet<QUuid> &recordingIDs);

    // Runs a tool on the main thread; never fails.
    QCoro::Task<QString> run(QString name, QString arguments);
    // The same from another thread: blocks the caller until the tool has answered.
    QString runBlocking(const QString &name, const QString &arguments);
    // What the listener serves with.
    std::shared_ptr<const MCPBridgeListener::Backend> backend();

    Inputs inputs();
    void handleSave(const SaveNotice &notice);
    const TranscriptSearchIndex &searchIndex() const { return m_searchIndex; }

private:
    void clearSearchIndex();
    QString runChangingTool(const QString &name, const QString &arguments);

    std::shared_ptr<ModelContainer> m_container;
    PipelineProvider m_pipeline;
    TranscriptSearchIndex m_searchIndex;
    std::unique_ptr<SearchIndexWarmUp> m_warmUp;
    std::optional<Inputs> m_cachedInputs;
    bool m_missedSaveWhileDisabled = false;
    std::list<QCoro::Task<>> m_running;
};

} // namespace sayloom
