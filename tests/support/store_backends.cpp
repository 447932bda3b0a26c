#include "support/store_backends.h"

#include <QTest>

#include "app/storage/office_store.h"

namespace pharnel::testing {

const char* const _COMPANIES[] = {"0101234567", "0319876543"};

void StoreBackends::add_rows() {
  QTest::addColumn<QString>("backend");
  for (const QString& name : names()) QTest::newRow(qPrintable(name)) << name;
}

PostgresServer& StoreBackends::server() {
  if (_server) return *_server;
  _server = std::make_unique<PostgresServer>();
  if (!_server->running()) return *_server;
  const QString script = qEnvironmentVariable("PHARNEL_OFFICE_SETUP");
  QString output;
  bool ready = !script.isEmpty() && _server->run("bash", {script, "create", "pharnel"}, &output) == 0;
  for (const char* login : {"anna", "binh", "chi"})
    ready = ready && _server->run("bash", {script, "add-staff", login, "pharnel"}, &output) == 0;
  for (const char* login : {"anna", "chi"}) {
    for (const char* company : _COMPANIES)
      ready = ready && _server->run("bash", {script, "grant", login, company, "pharnel"}, &output) == 0;
  }
  ready = ready && _server->run("bash", {script, "grant", "binh", _COMPANIES[1], "pharnel"}, &output) == 0;
  if (!ready) qWarning("The office store could not be set up: %s", qPrintable(output));
  return *_server;
}

QString StoreBackends::superuser_sql(const QString& statement) {
  QString output;
  server().run("psql", {"-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-d", "pharnel", "-c", statement},
               &output);
  return output.trimmed();
}

std::string StoreBackends::setting(const QString& role) {
  return server().connection_string(role, "pharnel").toStdString();
}

std::shared_ptr<StoreBackend> StoreBackends::fresh(const QString& backend, const QString& local_path,
                                                   const QString& role) {
  if (backend == OFFICE_BACKEND) {
    superuser_sql(
        "TRUNCATE invoice_details, remembered_scopes, remembered_searches, remembered_invoices,"
        " remembered_records, store_clears, taxpayer_checks, invoice_claims RESTART IDENTITY CASCADE");
  }
  return another(backend, local_path, role);
}

std::shared_ptr<StoreBackend> StoreBackends::another(const QString& backend, const QString& local_path,
                                                     const QString& role) {
  if (backend == OFFICE_BACKEND) return std::make_shared<OfficeStoreBackend>(setting(role));
  return std::make_shared<LocalStoreBackend>(local_path);
}

}  // namespace pharnel::testing
