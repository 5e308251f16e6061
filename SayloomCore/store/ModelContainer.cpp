#include "ModelContainer.h"

#include "ModelContext.h"
#include "SqliteConnection.h"
#include "foundation/Log.h"
#include "foundation/UuidText.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

const QString metadataTable = u"Z_METADATA"_s;

QString columnType(PropertyType type)
{
    switch (type) {
    case PropertyType::Uuid:
    case PropertyType::Bytes: return u"BLOB"_s;
    case PropertyType::Date:
    case PropertyType::Double:
    case PropertyType::Float: return u"REAL"_s;
    case PropertyType::Int:
    case PropertyType::Bool:
    case PropertyType::ToOne: return u"INTEGER"_s;
    case PropertyType::Text: return u"TEXT"_s;
    case PropertyType::ToMany: break;
    }
    return QString();
}

struct SqlRunner : MigrationContext {
    explicit SqlRunner(SqliteConnection &connection) : connection(connection) {}

    void execute(const QString &sql, const QList<Value> &parameters) override
    {
        SqliteStatement &statement = connection.prepare(sql);
        StatementUse use(statement);
        for (qsizetype i = 0; i < parameters.size(); ++i)
            statement.bind(int(i + 1), parameters[i]);
        while (statement.step()) {
        }
    }

    QList<QList<Value>> query(const QString &sql, const QList<Value> &parameters) override
    {
        QList<QList<Value>> rows;
        SqliteStatement &statement = connection.prepare(sql);
        StatementUse use(statement);
        for (qsizetype i = 0; i < parameters.size(); ++i)
            statement.bind(int(i + 1), parameters[i]);
        int columns = sqlite3_column_count(statement.handle());
        while (statement.step()) {
            QList<Value> row;
            for (int c = 0; c < columns; ++c)
                row.append(statement.read(c));
            rows.append(row);
        }
        return rows;
    }

    SqliteConnection &connection;
};

QSet<QString> tableNames(SqlRunner &sql)
{
    QSet<QString> names;
    for (const auto &row : sql.query(u"SELECT name FROM sqlite_master WHERE type = 'table'"_s, {}))
        names.insert(std::get<QString>(row.value(0)));
    return names;
}

QSet<QString> columnNames(SqlRunner &sql, const QString &table)
{
    QSet<QString> names;
    for (const auto &row : sql.query(u"PRAGMA table_info(%1)"_s.arg(table), {}))
        names.insert(std::get<QString>(row.value(1)));
    return names;
}

void removeStoreFiles(const QString &path)
{
    for (const QString &suffix : {QString(), u"-wal"_s, u"-shm"_s, u"-journal"_s})
        QFile::remove(path + suffix);
}

} // namespace

ModelContainer::ModelContainer(Schema schema, QString path, bool inMemory, StoreOptions options)
    : m_schema(std::move(schema)),
      m_path(std::move(path)),
      m_inMemory(inMemory),
      m_options(options),
      m_storeIdentifier(uuidText(QUuid::createUuid()))
{
    qRegisterMetaType<SaveNotice>();
    // Every relationship must lead to a type of this schema.
    for (EntitySchemaAccessor accessor : m_schema.entities) {
        const EntitySchema &entity = accessor();
        for (const PropertyMetadata &property : entity.properties()) {
            if (property.isRelationship() && !m_schema.entity(property.target().name()))
                throw StoreError::misuse(u"связь %1.%2 ведёт к типу %3, которого нет в схеме"_s.arg(
                    entity.name(), property.name, property.target().name()));
        }
    }
    qRegisterMetaType<PersistentIdentifier>();
    if (m_inMemory)
        m_uri = u"file:/sayloom-%1?vfs=memdb"_s.arg(m_storeIdentifier);
}

ModelContainer::~ModelContainer()
{
    m_mainContext.reset();
}

std::shared_ptr<ModelContainer> ModelContainer::open(Schema schema, const QString &path, StoreOptions options)
{
    QString absolute = QFileInfo(path).absoluteFilePath();
    std::shared_ptr<ModelContainer> container(new ModelContainer(std::move(schema), absolute, false, options));
    bool existedBefore = QFileInfo::exists(absolute);
    std::unique_ptr<SqliteConnection> connection;
    if (options.readOnly) {
        if (!existedBefore)
            throw StoreError::fromSqlite(SQLITE_CANTOPEN, QString(), StoreError::Operation::Open, absolute);
        connection = container->connect(false);
        container->checkReadOnlyStore(*connection);
        container->m_mainContext.reset(new ModelContext(container.get(), std::move(connection)));
        return container;
    }
    try {
        connection = container->connect(true);
        container->prepareStore(*connection, existedBefore);
    } catch (...) {
        connection.reset();
        if (!existedBefore)
            removeStoreFiles(absolute);
        throw;
    }
    container->m_mainContext.reset(new ModelContext(container.get(), std::move(connection)));
    return container;
}

std::shared_ptr<ModelContainer> ModelContainer::inMemory(Schema schema, StoreOptions options)
{
    std::shared_ptr<ModelContainer> container(new ModelContainer(std::move(schema), QString(), true, options));
    auto connection = container->connect(true);
    container->prepareStore(*connection, false);
    container->m_mainContext.reset(new ModelContext(container.get(), std::move(connection)));
    return container;
}

std::unique_ptr<SqliteConnection> ModelContainer::connect(bool create) const
{
    std::unique_ptr<SqliteConnection> connection;
    try {
        connection = std::make_unique<SqliteConnection>(m_inMemory ? m_uri : m_path, create && !m_options.readOnly,
                                                        m_inMemory, m_options.readOnly && !m_inMemory);
    } catch (const SqliteFailure &failure) {
        throw StoreError::fromSqlite(failure.code, failure.message, StoreError::Operation::Open, m_path);
    }
    sqlite3_busy_timeout(connection->handle(), int(m_options.busyTimeout.count()));
    return connection;
}

void ModelContainer::configure(SqliteConnection &connection) const
{
    if (m_options.maxPageCount)
        connection.execute(u"PRAGMA max_page_count = %1"_s.arg(*m_options.maxPageCount));
}

void ModelContainer::prepareStore(SqliteConnection &connection, bool existedBefore)
{
    SqlRunner sql(connection);
    StoreError::Operation operation = StoreError::Operation::Open;
    try {
        // A file opened for reading only is refused before anything reads or writes it.
        if (sqlite3_db_readonly(connection.handle(), "main") == 1)
            throw StoreError::fromSqlite(SQLITE_READONLY, QString(), StoreError::Operation::Open, m_path);
        // Reading first: a file that is not a database, or not ours, is left untouched.
        QSet<QString> tables = tableNames(sql);
        int storedVersion = 0;
        bool isNew = tables.isEmpty();
        if (!isNew) {
            qint64 application = 0;
            auto rows = sql.query(u"PRAGMA application_id"_s, {});
            if (!rows.isEmpty())
                application = std::get<qint64>(rows.first().value(0));
            if (application != applicationId || !tables.contains(metadataTable))
                throw StoreError::foreignDatabase(m_path);
            auto version = sql.query(u"SELECT ZVALUE FROM Z_METADATA WHERE ZKEY = 'schemaVersion'"_s, {});
            if (version.isEmpty() || !std::holds_alternative<qint64>(version.first().value(0)))
                throw StoreError::foreignDatabase(m_path);
            storedVersion = int(std::get<qint64>(version.first().value(0)));
            if (storedVersion > m_schema.version)
                throw StoreError::newerVersion(m_path, storedVersion, m_schema.version);
        }
        if (!m_inMemory) {
            auto mode = sql.query(u"PRAGMA journal_mode = WAL"_s, {});
            if (mode.isEmpty() || std::get<QString>(mode.first().value(0)).compare(u"wal"_s, Qt::CaseInsensitive) != 0)
                throw StoreError::fromSqlite(SQLITE_BUSY, QString(), StoreError::Operation::Open, m_path);
        }

        // What the current schema needs that the file lacks.
        QStringList statements;
        QList<std::pair<QString, Value>> fills;   // (UPDATE statement, value) for added columns
        QSet<QString> joinTables;
        for (EntitySchemaAccessor accessor : m_schema.entities) {
            const EntitySchema &entity = accessor();
            if (!tables.contains(entity.tableName())) {
                QStringList columns{u"Z_PK INTEGER PRIMARY KEY"_s};
                for (int i = 0; i < entity.propertyCount(); ++i) {
                    if (!entity.property(i).isToMany())
                        columns.append(entity.columnName(i) + u' ' + columnType(entity.property(i).type));
                }
                statements.append(u"CREATE TABLE %1 (%2)"_s.arg(entity.tableName(), columns.join(u", "_s)));
                for (int i = 0; i < entity.propertyCount(); ++i) {
                    if (entity.property(i).isToOne())
                        statements.append(u"CREATE INDEX %1_%2_INDEX ON %1 (%2)"_s.arg(entity.tableName(),
                                                                                       entity.columnName(i)));
                }
            } else {
                QSet<QString> existing = columnNames(sql, entity.tableName());
                for (int i = 0; i < entity.propertyCount(); ++i) {
                    const PropertyMetadata &property = entity.property(i);
                    if (property.isToMany() || existing.contains(entity.columnName(i)))
                        continue;
                    statements.append(u"ALTER TABLE %1 ADD COLUMN %2 %3"_s.arg(entity.tableName(), entity.columnName(i),
                                                                               columnType(property.type)));
                    if (property.isToOne())
                        statements.append(u"CREATE INDEX %1_%2_INDEX ON %1 (%2)"_s.arg(entity.tableName(),
                                                                                       entity.columnName(i)));
                    else if (hasValue(entity.initialValue(i)))
                        fills.append({u"UPDATE %1 SET %2 = ?1"_s.arg(entity.tableName(), entity.columnName(i)),
                                      entity.initialValue(i)});
                }
            }
            for (int i = 0; i < entity.propertyCount(); ++i) {
                if (!entity.property(i).isToMany())
                    continue;
                const RelationshipStorage &storage = entity.relationship(i);
                if (storage.kind != RelationshipStorage::Kind::JoinTable || !storage.ownsJoinRows
                    || tables.contains(storage.joinTable) || joinTables.contains(storage.joinTable))
                    continue;
                joinTables.insert(storage.joinTable);
                statements.append(u"CREATE TABLE %1 (ZOWNER INTEGER NOT NULL, ZMEMBER INTEGER NOT NULL, "
                                  u"PRIMARY KEY (ZOWNER, ZMEMBER)) WITHOUT ROWID"_s.arg(storage.joinTable));
                statements.append(u"CREATE INDEX %1_ZMEMBER_INDEX ON %1 (ZMEMBER)"_s.arg(storage.joinTable));
            }
        }
        bool migrate = isNew || storedVersion < m_schema.version || !statements.isEmpty();
        if (migrate) {
            operation = isNew ? StoreError::Operation::Open : StoreError::Operation::Migrate;
            connection.execute(u"BEGIN IMMEDIATE"_s);
            try {
                if (isNew) {
                    connection.execute(u"PRAGMA application_id = %1"_s.arg(applicationId));
                    connection.execute(u"CREATE TABLE Z_METADATA (ZKEY TEXT PRIMARY KEY, ZVALUE)"_s);
                }
                for (const QString &statement : statements)
                    connection.execute(statement);
                for (const auto &[statement, value] : fills)
                    sql.execute(statement, {value});
                if (!isNew) {
                    for (int version = storedVersion; version < m_schema.version; ++version) {
                        for (const MigrationStep &step : m_schema.migrations) {
                            if (step.fromVersion != version || !step.migrate)
                                continue;
                            try {
                                step.migrate(sql);
                            } catch (const SqliteFailure &) {
                                throw;
                            } catch (const StoreError &) {
                                throw;
                            } catch (const std::exception &error) {
                                throw StoreError::fromSqlite(SQLITE_ERROR, QString::fromUtf8(error.what()),
                                                             StoreError::Operation::Migrate, m_path);
                            }
                        }
                    }
                }
                sql.execute(u"INSERT OR REPLACE INTO Z_METADATA (ZKEY, ZVALUE) VALUES ('schemaVersion', ?1)"_s,
                            {Value(qint64(m_schema.version))});
                connection.execute(u"COMMIT"_s);
            } catch (...) {
                if (!sqlite3_get_autocommit(connection.handle())) {
                    try {
                        connection.execute(u"ROLLBACK"_s);
                    } catch (const SqliteFailure &) {
                    }
                }
                throw;
            }
            if (!isNew)
                Log::write(u"ModelContainer", u"хранилище обновлено с версии схемы %1 до %2"_s.arg(storedVersion)
                                                  .arg(m_schema.version));
        }
        configure(connection);
    } catch (const SqliteFailure &failure) {
        throw StoreError::fromSqlite(failure.code, failure.message, operation, m_path);
    }
    (void)existedBefore;
}

void ModelContainer::checkReadOnlyStore(SqliteConnection &connection) const
{
    SqlRunner sql(connection);
    try {
        QSet<QString> tables = tableNames(sql);
        if (tables.isEmpty())
            throw StoreError::foreignDatabase(m_path);
        qint64 application = 0;
        auto rows = sql.query(u"PRAGMA application_id"_s, {});
        if (!rows.isEmpty())
            application = std::get<qint64>(rows.first().value(0));
        if (application != applicationId || !tables.contains(metadataTable))
            throw StoreError::foreignDatabase(m_path);
        auto version = sql.query(u"SELECT ZVALUE FROM Z_METADATA WHERE ZKEY = 'schemaVersion'"_s, {});
        if (version.isEmpty() || !std::holds_alternative<qint64>(version.first().value(0)))
            throw StoreError::foreignDatabase(m_path);
        const int storedVersion = int(std::get<qint64>(version.first().value(0)));
        if (storedVersion > m_schema.version)
            throw StoreError::newerVersion(m_path, storedVersion, m_schema.version);
        if (storedVersion != m_schema.version)
            throw StoreError(StoreError::Case::CannotOpen,
                             u"Хранилище «%1» записано другой версией схемы (%2, эта версия программы работает с "
                             u"%3). Для чтения оно не обновляется: сначала запустите приложение."_s.arg(m_path)
                                 .arg(storedVersion)
                                 .arg(m_schema.version));
    } catch (const SqliteFailure &failure) {
        throw StoreError::fromSqlite(failure.code, failure.message, StoreError::Operation::Open, m_path);
    }
}

std::unique_ptr<ModelContext> ModelContainer::makeContext()
{
    auto connection = connect(false);
    if (m_options.readOnly)
        return std::unique_ptr<ModelContext>(new ModelContext(this, std::move(connection)));
    try {
        configure(*connection);
    } catch (const SqliteFailure &failure) {
        throw StoreError::fromSqlite(failure.code, failure.message, StoreError::Operation::Open, m_path);
    }
    return std::unique_ptr<ModelContext>(new ModelContext(this, std::move(connection)));
}

std::optional<int> ModelContainer::storedVersion(const QString &path)
{
    sqlite3 *db = nullptr;
    std::optional<int> version;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT ZVALUE FROM Z_METADATA WHERE ZKEY = 'schemaVersion'", -1, &statement,
                               nullptr)
                == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) == SQLITE_INTEGER)
            version = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return version;
}

void ModelContainer::registerContext(ModelContext *context)
{
    std::lock_guard lock(m_contextsMutex);
    m_contexts.push_back(context);
}

void ModelContainer::unregisterContext(ModelContext *context)
{
    std::lock_guard lock(m_contextsMutex);
    std::erase(m_contexts, context);
}

void ModelContainer::broadcast(const SaveNotice &notice, ModelContext *source)
{
    {
        std::lock_guard lock(m_contextsMutex);
        for (ModelContext *context : m_contexts) {
            if (context == source)
                continue;
            QMetaObject::invokeMethod(
                context->m_inbox.get(), [context, notice] { context->merge(notice); }, Qt::QueuedConnection);
        }
    }
    QMetaObject::invokeMethod(
        this, [this, notice] { Q_EMIT didSave(notice); }, Qt::QueuedConnection);
}

} // namespace sayloom
