/*
 * Brings the shared PostgreSQL database's tables to the version the caller needs, or says in words
 * for the user why it cannot. The script built into the program is cut once into numbered steps,
 * and those into single statements; prepare_office_schema reads the version recorded in
 * store_version and runs the steps above it. These steps and the new version number go in one
 * transaction under an advisory lock, so a failure half-way leaves the tables as they were. Failed
 * SQL travels up to prepare_office_schema as a SchemaError and becomes a message there.
 */
#include "app/storage/office_schema.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include "app/infrastructure/logger.h"
#include "app/storage/store_file.h"

namespace pharnel {
namespace {

const Logger& log() {
  static const Logger channel = get_logger("app.storage.office_schema");
  return channel;
}

// Taken by every upgrade, the program's and the administrator's script's alike, so that two
// never run at once; the same number is in scripts/office-store-setup.sh.
const long long _UPGRADE_LOCK = 7415380;

class SchemaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// QSqlQuery reports a failure by its return value alone; the throw is what makes a failed
// statement leave the upgrade before its COMMIT.
void _exec(QSqlQuery& query, const QString& statement) {
  if (!query.exec(statement)) throw SchemaError(query.lastError().databaseText().toStdString());
}

// The version of the tables: 0 before any.
int _version(QSqlQuery& query) {
  // to_regclass gives NULL for a missing table, where naming it in a FROM would be an error, so a
  // database without the table reads as version 0.
  _exec(query, "SELECT to_regclass('public.store_version') IS NOT NULL");
  if (!query.next() || !query.value(0).toBool()) return 0;
  _exec(query, "SELECT max(version) FROM store_version");
  return query.next() ? query.value(0).toInt() : 0;
}

}  // namespace

const char* const OFFICE_SETUP_SCRIPT = "/usr/share/pharnel/office-store-setup.sh";

// Walks the script once with two flags: a semicolon ends a statement outside quotes and $$ bodies
// alone, so "a; b $$ c; d $$;" gives "a" and "b $$ c; d $$". The bare $$ is the one dollar quote
// known here, so the built-in script must not use tagged ones such as $body$.
std::vector<QString> split_sql_statements(const QString& script) {
  std::vector<QString> statements;
  QString current;
  bool quoted = false, dollar_quoted = false;
  for (qsizetype i = 0; i < script.size(); ++i) {
    const QChar c = script[i];
    if (!quoted && !dollar_quoted && c == '-' && script.mid(i, 2) == "--") {
      // The jump lands on the newline, which the loop then steps over; a newline is put back so
      // that the words on either side stay apart. A comment without one ends the walk, and what
      // was gathered is still added after the loop.
      i = script.indexOf('\n', i);
      if (i < 0) break;
      current += '\n';
      continue;
    }
    // A doubled '' inside a string switches the flag off and on again, so the string goes on.
    if (!dollar_quoted && c == '\'') quoted = !quoted;
    if (!quoted && script.mid(i, 2) == "$$") {
      dollar_quoted = !dollar_quoted;
      current += "$$";
      ++i;
      continue;
    }
    if (!quoted && !dollar_quoted && c == ';') {
      if (!current.trimmed().isEmpty()) statements.push_back(current.trimmed());
      current.clear();
      continue;
    }
    current += c;
  }
  if (!current.trimmed().isEmpty()) statements.push_back(current.trimmed());
  return statements;
}

// Read on the first call and kept for the life of the program, even when the resource cannot be
// opened: the list is then empty, which prepare_office_schema treats as an error.
const std::vector<OfficeSchemaStep>& office_schema_steps() {
  static const std::vector<OfficeSchemaStep> steps = [] {
    std::vector<OfficeSchemaStep> read;
    QFile file(":/office-store/office-store.sql");
    if (!file.open(QIODevice::ReadOnly)) return read;
    const QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression marker("^--- version (\\d+)$", QRegularExpression::MultilineOption);
    auto match = marker.globalMatch(text);
    std::vector<std::pair<int, qsizetype>> starts;
    std::vector<qsizetype> ends;
    while (match.hasNext()) {
      const auto found = match.next();
      // Each marker after the first closes the step before it, and the end of the text closes the
      // last one. Text ahead of the first marker belongs to no step.
      if (!starts.empty()) ends.push_back(found.capturedStart());
      starts.emplace_back(found.captured(1).toInt(), found.capturedEnd());
    }
    ends.push_back(text.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
      read.push_back(
          {starts[i].first, split_sql_statements(text.mid(starts[i].second, ends[i] - starts[i].second))});
    }
    return read;
  }();
  return steps;
}

std::optional<std::string> prepare_office_schema(QSqlDatabase& db, int version, bool* refused) {
  *refused = false;
  QSqlQuery query(db);
  try {
    int current = _version(query);
    if (current > version) {
      *refused = true;
      return "Kho dữ liệu dùng chung do một phiên bản Pharnel mới hơn tạo ra (phiên bản dữ liệu " +
             std::to_string(current) + "; chương trình này chỉ biết đến " + std::to_string(version) +
             "). Hãy cập nhật Pharnel; kho được giữ nguyên.";
    }
    // Left before the owner check, so that staff can use tables already up to date without being
    // members of pharnel_owner.
    if (current == version) return std::nullopt;
    // Only a member of pharnel_owner, on a database that role owns (made by the
    // administrator's script), makes or changes tables; anyone else is told whom to ask.
    _exec(query,
          "SELECT d.datname, pg_get_userbyid(d.datdba) = 'pharnel_owner' AND pg_has_role(current_user, "
          "d.datdba,"
          " 'MEMBER') FROM pg_database AS d WHERE d.datname = current_database()");
    const bool owner = query.next() && query.value(1).toBool();
    const std::string database = printable_for_log(query.value(0).toString().left(64));
    if (!owner) {
      *refused = true;
      const std::string command =
          std::string(OFFICE_SETUP_SCRIPT) + (current == 0 ? " create " : " upgrade ");
      if (current == 0) {
        return "Cơ sở dữ liệu này chưa được quản trị viên thiết lập làm kho dữ liệu dùng chung của Pharnel. "
               "Hãy nhờ quản trị viên chạy: " +
               command + database;
      }
      return "Kho dữ liệu dùng chung còn ở phiên bản dữ liệu " + std::to_string(current) +
             ", chương trình này cần phiên bản " + std::to_string(version) +
             ". Hãy nhờ quản trị viên chạy: " + command + database + " (kho được giữ nguyên).";
    }
    const auto& steps = office_schema_steps();
    // Checked before BEGIN: otherwise the version number written below could be one whose tables
    // were never made.
    if (steps.empty() || steps.back().version != version) {
      throw SchemaError("the built-in steps do not reach version " + std::to_string(version));
    }
    _exec(query, "BEGIN");
    try {
      // Tables owned by the owner role, whoever of its members made them.
      _exec(query, "SET LOCAL ROLE pharnel_owner");
      // Taken inside the transaction, so that COMMIT or ROLLBACK releases it.
      _exec(query, QString("SELECT pg_advisory_xact_lock(%1)").arg(_UPGRADE_LOCK));
      // Another program or the script may have upgraded meanwhile.
      current = _version(query);
      if (current < version) {
        for (const auto& step : steps) {
          // With the tables at version 1 and `version` at 3, step 1 is passed over and steps 2 and
          // 3 run.
          if (step.version <= current) continue;
          for (const QString& statement : step.statements) _exec(query, statement);
        }
        _exec(query, QString("UPDATE store_version SET version = %1").arg(version));
        log().info("The office store's tables were brought from version %d to %d.", current, version);
      }
      _exec(query, "COMMIT");
    } catch (...) {
      // PostgreSQL refuses further statements in a failed transaction until it is rolled back, the
      // probe below included; without this a live server would look lost.
      QSqlQuery rollback(db);
      rollback.exec("ROLLBACK");
      throw;
    }
    // A newer program upgraded the tables while this one waited for the lock. Nothing was written
    // here, and the second call ends in the refusal above.
    if (current > version) return prepare_office_schema(db, version, refused);
    return std::nullopt;
  } catch (const SchemaError& error) {
    log().warning("The office store's tables could not be read or upgraded: %s",
                  printable_for_log(QString::fromUtf8(error.what())));
    // A server still there refused; one gone is tried again at the next job.
    QSqlQuery probe(db);
    *refused = db.isOpen() && probe.exec("SELECT 1");
    return "Không đọc hoặc nâng cấp được các bảng của kho dữ liệu dùng chung (" +
           printable_for_log(QString::fromUtf8(error.what()).left(300)) + "); kho được giữ nguyên.";
  }
}

}  // namespace pharnel
