#pragma once
// One signed-in company: its session, its services and its store handles, and the one place
// that knows its tax code. Windows and jobs reach the company through it.

#include <QObject>
#include <QString>
#include <memory>

#include "app/services/change_service.h"
#include "app/services/invoice_service.h"
#include "app/services/session_manager.h"
#include "app/services/taxpayer_service.h"

namespace pharnel {

class CompanySession : public QObject {
  Q_OBJECT
 public:
  // The shipped status service, the local store of details and the remembered results.
  explicit CompanySession(SessionManager& session_manager, QObject* parent = nullptr);
  // The shipped status service, with the details, the remembered results and the check
  // outcomes in `backend` (the local file or the office store).
  CompanySession(SessionManager& session_manager, std::shared_ptr<StoreBackend> backend,
                 QObject* parent = nullptr);
  // Tests choose the status service, and a store and a memory of results of their own or none.
  CompanySession(SessionManager& session_manager, std::shared_ptr<TaxPayerService> taxpayer_service,
                 std::shared_ptr<InvoiceStore> store, std::shared_ptr<ResultMemory> memory,
                 QObject* parent = nullptr);

  SessionManager& session_manager() { return _session_manager; }
  // Shared with running tasks, which may end after the window is gone.
  const std::shared_ptr<InvoiceService>& invoices() const { return _invoices; }
  const std::shared_ptr<ChangeService>& changes() const { return _changes; }
  const std::shared_ptr<TaxPayerService>& taxpayers() const { return _taxpayers; }
  // The store the details, results and check outcomes live in; none when tests chose them.
  const std::shared_ptr<StoreBackend>& store() const { return _store; }

  const QString& tax_code() const { return _tax_code; }
  // A sign-in succeeded for `tax_code`: another company emits `company_changed`, the same
  // one `signed_in` alone.
  void signed_in(const QString& tax_code);

  // A task failed because the portal no longer accepts the session.
  void report_session_expired() { emit session_expired(); }

 signals:
  void signed_in_again(const QString& tax_code);
  void company_changed(const QString& tax_code);
  void session_expired();

 private:
  SessionManager& _session_manager;
  std::shared_ptr<InvoiceService> _invoices;
  std::shared_ptr<TaxPayerService> _taxpayers;
  std::shared_ptr<ChangeService> _changes;
  std::shared_ptr<StoreBackend> _store;
  QString _tax_code;
};

}  // namespace pharnel
