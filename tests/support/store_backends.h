#pragma once
// The store's two backends for tests, so that every store test runs against both from one
// table: the local SQLite file in a temporary folder, and the office store on a throwaway
// PostgreSQL server (started at the first use, set up with the administrator's script named
// in PHARNEL_OFFICE_SETUP, and emptied for each test). Staff members "anna" and "chi" serve
// the two test companies, "binh" only the second.

#include <QString>
#include <QStringList>
#include <memory>
#include <string>

#include "app/storage/store_backend.h"
#include "support/postgres_server.h"

namespace pharnel::testing {

inline const char* const LOCAL_BACKEND = "sqlite";
inline const char* const OFFICE_BACKEND = "postgresql";

class StoreBackends {
 public:
  // Both backends' names, the local one first.
  static QStringList names() { return {LOCAL_BACKEND, OFFICE_BACKEND}; }
  // The column "backend" and one row per backend, for a test with no other table.
  static void add_rows();

  // The store of `backend`, empty: a fresh file at `local_path`, or the office store with its
  // rows removed, as `role`.
  std::shared_ptr<StoreBackend> fresh(const QString& backend, const QString& local_path,
                                      const QString& role = "anna");
  // Another handle on the same store, as another program or another PC would hold it.
  std::shared_ptr<StoreBackend> another(const QString& backend, const QString& local_path,
                                        const QString& role = "anna");
  // The office store's setting for `role` (the server started if need be).
  std::string setting(const QString& role = "anna");
  // The server, started if need be (QVERIFY its running()).
  PostgresServer& server();
  // Runs SQL on the office store as the superuser; its output.
  QString superuser_sql(const QString& statement);

 private:
  std::unique_ptr<PostgresServer> _server;
};

}  // namespace pharnel::testing
