#include "SqliteConnection.h"

#include <sqlite3.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

void uuidBytes(const QUuid &uuid, unsigned char out[16])
{
    out[0] = uchar(uuid.data1 >> 24);
    out[1] = uchar(uuid.data1 >> 16);
    out[2] = uchar(uuid.data1 >> 8);
    out[3] = uchar(uuid.data1);
    out[4] = uchar(uuid.data2 >> 8);
    out[5] = uchar(uuid.data2);
    out[6] = uchar(uuid.data3 >> 8);
    out[7] = uchar(uuid.data3);
    std::memcpy(out + 8, uuid.data4, 8);
}

QUuid uuidFromBytes(const unsigned char *bytes)
{
    return QUuid(uint(bytes[0]) << 24 | uint(bytes[1]) << 16 | uint(bytes[2]) << 8 | uint(bytes[3]),
                 ushort(bytes[4] << 8 | bytes[5]), ushort(bytes[6] << 8 | bytes[7]), bytes[8], bytes[9],
                 bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
}

const char16_t emptyText[] = u"";

} // namespace

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

void SqliteStatement::bindNull(int index)
{
    sqlite3_bind_null(m_statement, index);
}

void SqliteStatement::bindKey(int index, qint64 key)
{
    if (key == 0)
        sqlite3_bind_null(m_statement, index);
    else
        sqlite3_bind_int64(m_statement, index, key);
}

void SqliteStatement::bind(int index, const Value &value, PropertyType type)
{
    switch (value.index()) {
    case 0: sqlite3_bind_null(m_statement, index); return;
    case 1: sqlite3_bind_int(m_statement, index, std::get<bool>(value) ? 1 : 0); return;
    case 2: sqlite3_bind_int64(m_statement, index, std::get<qint64>(value)); return;
    case 3: {
        double number = std::get<double>(value);
        if (type == PropertyType::Float)
            number = double(float(number));
        sqlite3_bind_double(m_statement, index, number);
        return;
    }
    case 4: {
        const QString &text = std::get<QString>(value);
        const void *data = text.utf16();
        // An empty text must stay text: SQLite binds NULL for a null pointer.
        sqlite3_bind_text16(m_statement, index, data ? data : emptyText, int(text.size() * 2), SQLITE_STATIC);
        return;
    }
    case 5: {
        const QByteArray &bytes = std::get<QByteArray>(value);
        if (bytes.isEmpty())
            sqlite3_bind_zeroblob(m_statement, index, 0);
        else
            sqlite3_bind_blob(m_statement, index, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
        return;
    }
    case 6: {
        unsigned char bytes[16];
        uuidBytes(std::get<QUuid>(value), bytes);
        sqlite3_bind_blob(m_statement, index, bytes, 16, SQLITE_TRANSIENT);
        return;
    }
    case 7: sqlite3_bind_double(m_statement, index, std::get<Date>(value).secondsSince1970()); return;
    }
}

void SqliteStatement::bind(int index, const Value &value)
{
    bind(index, value, PropertyType::Double);
}

bool SqliteStatement::step()
{
    int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    throw SqliteFailure{sqlite3_extended_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db))};
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

qint64 SqliteStatement::key(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

Value SqliteStatement::read(int column, PropertyType type, const Value &whenNull) const
{
    if (sqlite3_column_type(m_statement, column) == SQLITE_NULL)
        return whenNull;
    switch (type) {
    case PropertyType::Uuid: {
        const auto *bytes = static_cast<const unsigned char *>(sqlite3_column_blob(m_statement, column));
        if (sqlite3_column_bytes(m_statement, column) != 16 || !bytes)
            return whenNull;
        return Value(uuidFromBytes(bytes));
    }
    case PropertyType::Date: return Value(Date(sqlite3_column_double(m_statement, column)));
    case PropertyType::Double: return Value(sqlite3_column_double(m_statement, column));
    case PropertyType::Float: return Value(double(float(sqlite3_column_double(m_statement, column))));
    case PropertyType::Int: return Value(qint64(sqlite3_column_int64(m_statement, column)));
    case PropertyType::Bool: return Value(sqlite3_column_int64(m_statement, column) != 0);
    case PropertyType::Text: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
        int size = sqlite3_column_bytes(m_statement, column);
        return Value(text ? QString::fromUtf8(text, size) : QString(u""_s));
    }
    case PropertyType::Bytes: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
        int size = sqlite3_column_bytes(m_statement, column);
        return Value(size > 0 ? QByteArray(data, size) : QByteArray(""));
    }
    case PropertyType::ToOne:
    case PropertyType::ToMany: return Value(qint64(sqlite3_column_int64(m_statement, column)));
    }
    return whenNull;
}

Value SqliteStatement::read(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER: return read(column, PropertyType::Int, Value());
    case SQLITE_FLOAT: return read(column, PropertyType::Double, Value());
    case SQLITE_TEXT: return read(column, PropertyType::Text, Value());
    case SQLITE_BLOB: return read(column, PropertyType::Bytes, Value());
    default: return Value();
    }
}

SqliteConnection::SqliteConnection(const QString &path, bool create, bool isUri, bool readOnly)
{
    int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0))
                | SQLITE_OPEN_NOMUTEX | (isUri ? SQLITE_OPEN_URI : 0);
    int code = sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr);
    if (code != SQLITE_OK) {
        SqliteFailure failure{m_db ? sqlite3_extended_errcode(m_db) : code,
                              m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString()};
        sqlite3_close(m_db);
        m_db = nullptr;
        throw failure;
    }
    sqlite3_extended_result_codes(m_db, 1);
}

SqliteConnection::~SqliteConnection()
{
    m_statements.clear();
    sqlite3_close(m_db);
}

SqliteStatement &SqliteConnection::prepare(const QString &sql)
{
    auto found = m_statements.constFind(sql);
    if (found != m_statements.constEnd())
        return **found;
    sqlite3_stmt *statement = nullptr;
    int code = sqlite3_prepare_v3(m_db, sql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &statement,
                                  nullptr);
    if (code != SQLITE_OK)
        throw failure(code);
    auto shared = std::make_shared<SqliteStatement>(m_db, statement);
    m_statements.insert(sql, shared);
    return *shared;
}

void SqliteConnection::execute(const QString &sql)
{
    char *message = nullptr;
    int code = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        SqliteFailure failure{sqlite3_extended_errcode(m_db),
                              message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(code))};
        sqlite3_free(message);
        throw failure;
    }
}

SqliteFailure SqliteConnection::failure(int code) const
{
    int extended = m_db ? sqlite3_extended_errcode(m_db) : code;
    return SqliteFailure{extended ? extended : code,
                         m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(code))};
}

void SqliteConnection::clearCache()
{
    m_statements.clear();
}

} // namespace sayloom
