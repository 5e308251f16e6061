#pragma once

#include "Schema.h"
#include "StoreError.h"
#include "Value.h"

#include <QHash>
#include <QString>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace sayloom {

// One prepared statement, reset after each use by its user.
class SqliteStatement {
public:
    SqliteStatement(sqlite3 *db, sqlite3_stmt *statement) : m_db(db), m_statement(statement) {}
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    sqlite3_stmt *handle() const { return m_statement; }

    // Binds a value as the store keeps a property of the given type (1-based index).
    void bind(int index, const Value &value, PropertyType type);
    // Binds a value by its own kind (migration and query parameters).
    void bind(int index, const Value &value);
    void bindKey(int index, qint64 key);
    void bindNull(int index);

    // Steps once: true when a row is ready, false when done. Throws the raw result code.
    bool step();
    void reset();

    qint64 key(int column) const;
    bool isNull(int column) const;
    // Reads a column as a property of the given type; NULL becomes `whenNull`.
    Value read(int column, PropertyType type, const Value &whenNull) const;
    // Reads a column by its stored kind.
    Value read(int column) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_statement;
};

// A failure code of SQLite carried until the caller turns it into a `StoreError`.
struct SqliteFailure {
    int code;
    QString message;
};

// One SQLite connection with its prepared statements. Used on one thread only.
class SqliteConnection {
public:
    // Opens (`create`: or creates) the file; `path` may be an SQLite URI (in-memory stores).
    // `readOnly` opens the file for reading only (never creating it).
    SqliteConnection(const QString &path, bool create, bool isUri, bool readOnly = false);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    sqlite3 *handle() const { return m_db; }

    // A cached prepared statement for the text; reset it after use.
    SqliteStatement &prepare(const QString &sql);
    // Runs statements that take no parameters; throws SqliteFailure.
    void execute(const QString &sql);
    // The failure of the last call, for statements that report through their result code.
    SqliteFailure failure(int code) const;
    void clearCache();

private:
    sqlite3 *m_db = nullptr;
    QHash<QString, std::shared_ptr<SqliteStatement>> m_statements;
};

// Resets a statement when the scope ends, whatever happened.
class StatementUse {
public:
    explicit StatementUse(SqliteStatement &statement) : m_statement(statement) {}
    ~StatementUse() { m_statement.reset(); }
    SqliteStatement *operator->() const { return &m_statement; }
    SqliteStatement &operator*() const { return m_statement; }

private:
    SqliteStatement &m_statement;
};

} // namespace sayloom
