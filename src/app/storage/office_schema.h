#pragma once
// The office store's tables, as the upgrade steps of packaging/office-store.sql (built into
// the program): a database lacking some is brought up to date by the program itself when it
// connects as a member of the owner role pharnel_owner, inside one transaction; a staff
// member's program is told to ask the administrator; a database of a newer version is left
// as it is.

#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace pharnel {

struct OfficeSchemaStep {
  int version;
  std::vector<QString> statements;
};

// Every step, oldest first, read from packaging/office-store.sql.
const std::vector<OfficeSchemaStep>& office_schema_steps();

// The statements of a script, split at the semicolons that end them (not those inside
// quotes, dollar quotes or comments); comments and blank statements left out.
std::vector<QString> split_sql_statements(const QString& script);

// Where the administrator's script is once the program is installed.
extern const char* const OFFICE_SETUP_SCRIPT;

// The outcome of preparing the tables on an open connection: nothing when they are at
// `version` (upgraded if need be), otherwise why the store cannot be used, in words for the
// user; `refused` says whether the database answered (it was refused) as against being lost.
std::optional<std::string> prepare_office_schema(QSqlDatabase& db, int version, bool* refused);

}  // namespace pharnel
