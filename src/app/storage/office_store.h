#pragma once
// The office store: a PostgreSQL database that an accounting office shares (set up by
// scripts/office-store-setup.sh). This unit reads the setting that names it, opens
// connections with time-outs so that a server that is slow or gone never holds the program
// up for long, and prepares the tables (office_schema): made or upgraded when the program
// connects as the owner, a staff member told whom to ask, a database of a newer version than
// this program knows refused untouched.
//
// The setting is a libpq service name ("van-phong", looked up in pg_service.conf) or a
// libpq connection string of key=value pairs ("host=kho.local dbname=pharnel
// sslmode=verify-full"). It never holds a password: the password comes from libpq's own
// password file (~/.pgpass or PGPASSFILE) or from the server's authentication.

#include <QSqlDatabase>
#include <QString>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "app/storage/store_backend.h"

namespace pharnel {

// The office store's schema version that this program knows.
extern const int OFFICE_STORE_VERSION;

// Qt's connection options (libpq keywords separated by ';') for the setting, or why the
// setting cannot be used, in words for the user.
struct OfficeStoreSetting {
  QString connect_options;
  std::optional<std::string> problem;
};
OfficeStoreSetting read_office_store_setting(const std::string& setting);

// One connection to the office store, on the calling thread, closed by the destructor.
// `open()` gives nothing when it worked and otherwise what went wrong, in words for the
// user: the setting, the server unreachable within the time-out, tables missing or older (a
// staff member's program), or a database of a newer version (left untouched).
class OfficeStoreConnection {
 public:
  explicit OfficeStoreConnection(const std::string& setting);
  ~OfficeStoreConnection();
  OfficeStoreConnection(const OfficeStoreConnection&) = delete;
  OfficeStoreConnection& operator=(const OfficeStoreConnection&) = delete;

  std::optional<std::string> open();
  QSqlDatabase database() const { return QSqlDatabase::database(_name, false); }
  // The database role this connection works as (after open()).
  const std::string& role() const { return _role; }
  // Whether open() met a database it refuses (a newer one, or one not set up), as opposed to
  // a server it could not reach.
  bool refused() const { return _refused; }

 private:
  std::string _setting;
  QString _name;
  std::string _role;
  bool _refused = false;
};

// The office store as the backend of the stores. A server that cannot be reached, or that
// goes away during a call, is not tried again until the next job begins (new_job()): the
// job goes on without the store at once rather than waiting out the time-out again at each
// call. What went wrong is kept for the window to say once (problem()).
class OfficeStoreBackend : public StoreBackend {
 public:
  explicit OfficeStoreBackend(std::string setting);

  std::optional<std::string> refusal() const override;
  bool shared() const override { return true; }
  std::string description() const override;
  void new_job() override { _down = false; }
  // Why the store was last unusable, in words for the user; nothing when the last call
  // worked. `serial` changes each time a new problem is met, so that it is said once.
  std::optional<std::string> problem(unsigned long long* serial = nullptr) const;

 protected:
  bool _run(const char* doing, const std::function<void(StoreSession&)>& work) override;

 private:
  void _set_problem(std::optional<std::string> problem, bool refused);

  std::string _setting;
  std::atomic<bool> _down{false};
  mutable std::mutex _mutex;
  std::optional<std::string> _problem;
  bool _refused = false;
  unsigned long long _serial = 0;
};

// "Kiểm tra kết nối": opens the store once and says how it went, in words for the user.
std::string check_office_store(const std::string& setting);

}  // namespace pharnel
