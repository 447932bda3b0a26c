/*
 * Connects the program to the shared PostgreSQL store and keeps track of whether it can be used. A
 * setting is checked and rewritten as Qt connection options; OfficeStoreConnection opens it with
 * time limits and prepares the tables; OfficeStoreBackend::_run lends that connection to one piece
 * of work and closes it afterwards. A failed open or a lost connection sets _down, and later calls
 * return at once until new_job() clears it. The mutex keeps the problem text, its serial and the
 * refused flag in step for callers on different threads.
 */
#include "app/storage/office_store.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <atomic>
#include <set>

#include "app/infrastructure/logger.h"
#include "app/storage/office_schema.h"
#include "app/storage/store_file.h"

namespace pharnel {

const int OFFICE_STORE_VERSION = 3;

namespace {

const Logger& log() {
  static const Logger channel = get_logger("app.storage.office_store");
  return channel;
}

// Seconds to reach the server, and for one statement: a server that is gone or stuck costs
// a job this long at most, then the job goes on without the store.
const int _CONNECT_TIMEOUT_S = 5;
const int _STATEMENT_TIMEOUT_MS = 30000;

// The libpq keywords a setting may use; anything else (a password above all) is refused.
const std::set<QString> _KEYWORDS = {
    "host",
    "hostaddr",
    "port",
    "dbname",
    "user",
    "service",
    "sslmode",
    "sslrootcert",
    "sslcert",
    "sslkey",
    "sslcrl",
    "passfile",
    "application_name",
    "target_session_attrs",
    "connect_timeout",
    "gssencmode",
    "krbsrvname",
};

// Qt keeps connections by name for the whole program, and adding one under a name in use would
// replace the other; the number keeps the names apart.
std::atomic<unsigned long long> _counter{0};

}  // namespace

OfficeStoreSetting read_office_store_setting(const std::string& setting) {
  const QString text = QString::fromStdString(setting).trimmed();
  if (text.isEmpty()) return {{}, "Chưa đặt kho dữ liệu dùng chung."};
  if (text.size() > 1000) return {{}, "Chuỗi kết nối quá dài."};
  QStringList options;
  if (!text.contains('=')) {
    // A service name from pg_service.conf.
    static const QRegularExpression service_name("^[A-Za-z0-9_.-]{1,63}$");
    if (!service_name.match(text).hasMatch()) return {{}, "Tên dịch vụ kết nối không hợp lệ."};
    options << "service=" + text;
  } else {
    for (const QString& pair : text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)) {
      const auto equals = pair.indexOf('=');
      const QString key = pair.left(equals).toLower();
      const QString value = pair.mid(equals + 1);
      // Tested before the keyword list, which would refuse it too, so that the user is told where
      // a password belongs. The key is in lower case by now, so PASSWORD= is caught as well.
      if (key == "password") {
        return {{},
                "Không ghi mật khẩu vào cài đặt. Hãy để mật khẩu trong tệp ~/.pgpass (hoặc tệp mà PGPASSFILE "
                "chỉ tới)."};
      }
      // The pairs are joined with ';' as they stand, so a semicolon inside a value would begin
      // another option. An empty value does not match either.
      static const QRegularExpression plain_value("^[^'\"\\\\;]+$");
      // `equals` is -1 for a word without '=' and 0 for a pair without a key.
      if (equals <= 0 || !_KEYWORDS.count(key) || !plain_value.match(value).hasMatch()) {
        return {{},
                "Chuỗi kết nối không hợp lệ: chỉ dùng các cặp khóa=giá trị của libpq, không có dấu nháy."};
      }
      // The setting's own time-out is accepted but dropped for the fixed one: "host=kho.local
      // connect_timeout=60" becomes "host=kho.local;connect_timeout=5".
      if (key != "connect_timeout") options << key + "=" + value;
    }
  }
  options << QString("connect_timeout=%1").arg(_CONNECT_TIMEOUT_S);
  return {options.join(';'), std::nullopt};
}

OfficeStoreConnection::OfficeStoreConnection(const std::string& setting)
    : _setting(setting), _name(QString("pharnel-office-%1").arg(_counter.fetch_add(1))) {}

OfficeStoreConnection::~OfficeStoreConnection() {
  {
    // The inner block ends this handle's life before removeDatabase, which needs every handle and
    // query on the connection gone. Callers must likewise let theirs go before this object, as
    // declaring them after it does.
    QSqlDatabase db = database();
    if (db.isValid()) db.close();
  }
  if (QSqlDatabase::contains(_name)) QSqlDatabase::removeDatabase(_name);
}

std::optional<std::string> OfficeStoreConnection::open() {
  const OfficeStoreSetting setting = read_office_store_setting(_setting);
  if (setting.problem) return setting.problem;
  QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", _name);
  if (!db.isValid()) return "Máy này thiếu trình điều khiển PostgreSQL của Qt (gói libqt6sql6-psql).";
  db.setConnectOptions(setting.connect_options);
  if (!db.open()) {
    log().warning("The office store could not be reached: %s", printable_for_log(db.lastError().text()));
    return "Không kết nối được kho dữ liệu dùng chung: " + printable_for_log(db.lastError().databaseText());
  }
  QSqlQuery query(db);
  // Set before the tables are prepared, so that the limit also covers the upgrade's statements and
  // its wait for the lock.
  if (!query.exec(QString("SET statement_timeout = %1").arg(_STATEMENT_TIMEOUT_MS))) {
    return "Không kết nối được kho dữ liệu dùng chung: " +
           printable_for_log(query.lastError().databaseText());
  }
  // The one place that can set _refused; a bad setting or an unreachable server leaves it false.
  if (auto problem = prepare_office_schema(db, OFFICE_STORE_VERSION, &_refused)) return problem;
  // The upgrade's SET LOCAL ROLE ended with its transaction, so this gives the connection's own
  // role again, not pharnel_owner.
  if (!query.exec("SELECT current_user") || !query.next()) {
    return "Không kết nối được kho dữ liệu dùng chung: " +
           printable_for_log(query.lastError().databaseText());
  }
  _role = printable_for_log(query.value(0).toString().left(64));
  return std::nullopt;
}

OfficeStoreBackend::OfficeStoreBackend(std::string setting) : _setting(std::move(setting)) {}

std::optional<std::string> OfficeStoreBackend::refusal() const {
  std::lock_guard lock(_mutex);
  if (_refused) return _problem;
  return std::nullopt;
}

std::optional<std::string> OfficeStoreBackend::problem(unsigned long long* serial) const {
  std::lock_guard lock(_mutex);
  if (serial) *serial = _serial;
  return _problem;
}

void OfficeStoreBackend::_set_problem(std::optional<std::string> problem, bool refused) {
  std::lock_guard lock(_mutex);
  // The serial moves when the text differs from the one kept. The same failure in two jobs running
  // counts once; after a success in between has cleared the text, it counts again.
  if (problem && problem != _problem) ++_serial;
  _problem = std::move(problem);
  _refused = refused;
}

std::string OfficeStoreBackend::description() const {
  const OfficeStoreSetting setting = read_office_store_setting(_setting);
  // The setting's text is shown below only once it has been accepted, so one refused for holding a
  // password is not repeated.
  if (setting.problem) return "Kho dữ liệu dùng chung (" + *setting.problem + ")";
  return "Kho dữ liệu dùng chung (" + printable_for_log(QString::fromStdString(_setting).left(200)) + ")";
}

bool OfficeStoreBackend::_run(const char* doing, const std::function<void(StoreSession&)>& work) {
  if (_down) return false;
  OfficeStoreConnection connection(_setting);
  if (auto problem = connection.open()) {
    // Logged before the text is moved into _set_problem.
    log().warning("The office store could not %s: %s; going on without it until the next job.", doing,
                  *problem);
    _down = true;
    _set_problem(std::move(problem), connection.refused());
    return false;
  }
  try {
    StoreSession session(connection.database(), postgres_dialect(), connection.role());
    work(session);
    _set_problem(std::nullopt, false);
    return true;
  } catch (const std::exception& error) {
    log().warning("The office store could not %s: %s", doing,
                  printable_for_log(QString::fromUtf8(error.what())));
    // A server gone in the middle is not asked again in this job; a refused statement (a
    // company not granted, say) leaves the store usable.
    QSqlDatabase db = connection.database();
    QSqlQuery probe(db);
    // The probe tells the two cases apart: when it succeeds, _down stays false and the next call
    // in this job connects again.
    if (!db.isOpen() || !probe.exec("SELECT 1")) {
      _down = true;
      _set_problem("Mất kết nối với kho dữ liệu dùng chung.", false);
    }
    return false;
  }
}

// Uses a connection of its own, so a backend's _down and kept problem are untouched. open()
// prepares the tables here too: run by a member of the owner role, this check can create or
// upgrade them.
std::string check_office_store(const std::string& setting) {
  OfficeStoreConnection connection(setting);
  if (auto problem = connection.open()) return *problem;
  QSqlQuery query(connection.database());
  int companies = 0;
  if (query.exec("SELECT count(*) FROM company_grants WHERE staff = current_user") && query.next()) {
    companies = query.value(0).toInt();
  }
  return "Kết nối được kho dữ liệu dùng chung; bạn được xem dữ liệu của " + std::to_string(companies) +
         " công ty.";
}

}  // namespace pharnel
