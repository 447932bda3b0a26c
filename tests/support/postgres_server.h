#pragma once
// A throwaway PostgreSQL server for tests: a fresh cluster in a temporary folder, reached
// only through a Unix socket in that folder (no TCP port at all), started by the constructor
// and stopped by the destructor. PostgreSQL refuses to run as root, so under root (as CI
// runs) the cluster belongs to the unprivileged `postgres` user and its programs run through
// runuser. The cluster trusts local connections: tests connect as any role they created.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace pharnel::testing {

class PostgresServer {
 public:
  PostgresServer();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Stops the server at once, as a crash or a pulled cable would; start() brings it back.
  bool stop();
  bool start();

  // Whether the server runs; why not, when it does not (for QSKIP or QFAIL).
  bool running() const { return _running; }
  const QString& failure() const { return _failure; }

  // The folder of the socket (libpq's host) and the port that names the socket.
  QString socket_folder() const;
  int port() const { return _port; }
  // A libpq connection string for `user` on `database`.
  QString connection_string(const QString& user, const QString& database = "postgres") const;

  // A QPSQL connection named `name` as `user` on `database`, opened (check isOpen()).
  QSqlDatabase connect(const QString& name, const QString& user, const QString& database = "postgres") const;

  // Runs a program with the server named in PGHOST/PGPORT/PGUSER (the superuser); its exit
  // code, its output and errors appended to `output`.
  int run(const QString& program, const QStringList& arguments, QString* output = nullptr,
          const QByteArray& input = {}) const;

 private:
  QStringList _as_owner(const QString& program, const QStringList& arguments) const;
  bool _run_tool(const QString& tool, const QStringList& arguments);

  QTemporaryDir _dir;
  QString _bin;
  int _port = 5432;
  bool _as_postgres = false;
  bool _running = false;
  QString _failure;
};

}  // namespace pharnel::testing
