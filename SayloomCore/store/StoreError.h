#pragma once

#include "foundation/Error.h"

namespace sayloom {

// A failure of the object store, with the Russian sentence the user sees. Whatever the case,
// the store file is left as it was and the context keeps the changes it had before the call.
class StoreError : public Error {
public:
    enum class Case {
        NotADatabase,     // the file is not an SQLite database (or is damaged)
        ForeignDatabase,  // an SQLite database of another program
        NewerVersion,     // written by a newer version of the program
        Locked,           // another connection or program holds the file
        ReadOnly,         // the file or its folder cannot be written
        DiskFull,         // no room left for the change
        CannotOpen,       // the file or its folder cannot be opened at all
        MigrationFailed,  // a forward migration step failed
        SaveFailed,       // any other failure while writing
        FetchFailed,      // any other failure while reading
        Misuse,           // a record handed to a context it does not belong to
    };

    StoreError(Case kind, QString message) : Error(std::move(message)), m_case(kind) {}

    Case kind() const { return m_case; }

    static StoreError notADatabase(const QString &path);
    static StoreError foreignDatabase(const QString &path);
    static StoreError newerVersion(const QString &path, int storedVersion, int knownVersion);
    static StoreError misuse(const QString &what);

    enum class Operation { Open, Save, Fetch, Migrate };
    // Maps an SQLite result code (extended or primary) to the case and sentence that fit it.
    static StoreError fromSqlite(int code, const QString &detail, Operation operation, const QString &path);

private:
    Case m_case;
};

} // namespace sayloom
