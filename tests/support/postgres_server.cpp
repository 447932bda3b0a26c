#include "support/postgres_server.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>

namespace pharnel::testing {
namespace {

// Debian keeps each major version's programs apart; the newest one present is taken.
QString _server_programs() {
  const QDir versions("/usr/lib/postgresql");
  QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  std::sort(found.begin(), found.end(),
            [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    const QString bin = versions.filePath(*it + "/bin");
    if (QFile::exists(bin + "/pg_ctl") && QFile::exists(bin + "/initdb")) return bin;
  }
  return {};
}

}  // namespace

PostgresServer::PostgresServer() {
  _bin = _server_programs();
  if (_bin.isEmpty()) {
    _failure = "PostgreSQL's server programs are not installed (Debian package postgresql)";
    return;
  }
  // Short: a socket's path must fit in about a hundred bytes.
  _dir.setAutoRemove(true);
  if (!_dir.isValid()) {
    _failure = "no temporary folder";
    return;
  }
  _as_postgres = ::geteuid() == 0;
  if (_as_postgres) {
    const passwd* user = ::getpwnam("postgres");
    if (!user || ::chown(QFile::encodeName(_dir.path()).constData(), user->pw_uid, user->pw_gid) != 0) {
      _failure = "cannot hand the temporary folder to the postgres user";
      return;
    }
  }
  _port = 20000 + static_cast<int>(::getpid() % 20000);
  const QString data = _dir.filePath("data");
  if (!_run_tool("initdb", {"-D", data, "-A", "trust", "-U", "postgres", "-E", "UTF8", "--locale=C.UTF-8",
                            "--no-sync", "--no-instructions"})) {
    return;
  }
  start();
}

bool PostgresServer::start() {
  const QString options =
      QString("-k %1 -p %2 -c listen_addresses='' -F -c max_connections=50").arg(_dir.path()).arg(_port);
  if (!_run_tool("pg_ctl", {"-D", _dir.filePath("data"), "-o", options, "-l", _dir.filePath("server.log"),
                            "-w", "-t", "60", "start"})) {
    QFile log(_dir.filePath("server.log"));
    if (log.open(QIODevice::ReadOnly)) _failure += "\n" + QString::fromUtf8(log.readAll());
    return false;
  }
  _running = true;
  return true;
}

bool PostgresServer::stop() {
  if (!_running) return true;
  _running = !_run_tool("pg_ctl", {"-D", _dir.filePath("data"), "-m", "immediate", "-w", "stop"});
  return !_running;
}

PostgresServer::~PostgresServer() {
  stop();
}

QString PostgresServer::socket_folder() const {
  return _dir.path();
}

QString PostgresServer::connection_string(const QString& user, const QString& database) const {
  return QString("host=%1 port=%2 user=%3 dbname=%4").arg(_dir.path()).arg(_port).arg(user, database);
}

QSqlDatabase PostgresServer::connect(const QString& name, const QString& user,
                                     const QString& database) const {
  QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
  db.setHostName(_dir.path());
  db.setPort(_port);
  db.setUserName(user);
  db.setDatabaseName(database);
  db.open();
  return db;
}

QStringList PostgresServer::_as_owner(const QString& program, const QStringList& arguments) const {
  if (!_as_postgres) return QStringList{program} + arguments;
  return QStringList{"runuser", "-u", "postgres", "--", program} + arguments;
}

bool PostgresServer::_run_tool(const QString& tool, const QStringList& arguments) {
  QProcess process;
  const QStringList command = _as_owner(_bin + "/" + tool, arguments);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.setWorkingDirectory(_dir.path());
  process.start(command.front(), command.mid(1));
  if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    _failure = tool + " failed: " + QString::fromUtf8(process.readAll()) + process.errorString();
    return false;
  }
  return true;
}

int PostgresServer::run(const QString& program, const QStringList& arguments, QString* output,
                        const QByteArray& input) const {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("PGHOST", _dir.path());
  environment.insert("PGPORT", QString::number(_port));
  environment.insert("PGUSER", "postgres");
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!input.isEmpty()) process.write(input);
  process.closeWriteChannel();
  process.waitForFinished(120000);
  if (output) *output += QString::fromUtf8(process.readAll());
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace pharnel::testing
