#pragma once
// The office store: a PostgreSQL database that an accounting office shares (set up by
// scripts/office-store-setup.sh). This unit reads the setting that names it, opens
// connections with time-outs so that a server that is slow or gone never holds the program
// up for long, and refuses a database of a newer version than this program knows.
//
// The setting is a libpq service name ("van-phong", looked up in pg_service.conf) or a
// libpq connection string of key=value pairs ("host=kho.local dbname=pharnel
// sslmode=verify-full"). It never holds a password: the password comes from libpq's own
// password file (~/.pgpass or PGPASSFILE) or from the server's authentication.

#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <string>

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
// user: the setting, the server unreachable within the time-out, or a database of a newer
// version (left untouched).
class OfficeStoreConnection {
 public:
  explicit OfficeStoreConnection(const std::string& setting);
  ~OfficeStoreConnection();
  OfficeStoreConnection(const OfficeStoreConnection&) = delete;
  OfficeStoreConnection& operator=(const OfficeStoreConnection&) = delete;

  std::optional<std::string> open();
  QSqlDatabase database() const { return QSqlDatabase::database(_name, false); }

 private:
  std::string _setting;
  QString _name;
};

// "Kiểm tra kết nối": opens the store once and says how it went, in words for the user.
std::string check_office_store(const std::string& setting);

}  // namespace pharnel
