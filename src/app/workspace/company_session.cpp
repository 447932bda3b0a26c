/*
 * Builds the services of one company over its session manager and turns each sign-in into a
 * signal. The first two constructors only choose the parts and delegate to the third, which wires
 * them up. Signals go out from `signed_in`, which compares the new tax code with the last one
 * kept.
 */
#include "app/workspace/company_session.h"

namespace pharnel {

CompanySession::CompanySession(SessionManager& session_manager, QObject* parent)
    : CompanySession(session_manager, std::make_shared<LocalStoreBackend>(), parent) {}

CompanySession::CompanySession(SessionManager& session_manager, std::shared_ptr<StoreBackend> backend,
                               QObject* parent)
    : CompanySession(session_manager, std::make_shared<TaxPayerService>(),
                     std::make_shared<InvoiceStore>(backend), std::make_shared<ResultMemory>(backend),
                     parent) {
  // Set only after delegation, so `store()` stays null when the caller supplies the parts.
  _store = backend;
  // The tax code is asked for at call time, since the company may sign in after construction.
  _taxpayers->keep_outcomes(std::make_shared<CheckOutcomeStore>(backend),
                            [&session_manager] { return session_manager.company_tax_code(); });
}

CompanySession::CompanySession(SessionManager& session_manager,
                               std::shared_ptr<TaxPayerService> taxpayer_service,
                               std::shared_ptr<InvoiceStore> store, std::shared_ptr<ResultMemory> memory,
                               QObject* parent)
    : QObject(parent),
      _session_manager(session_manager),
      _invoices(std::make_shared<InvoiceService>(session_manager, std::move(store))),
      _taxpayers(std::move(taxpayer_service)),
      _changes(std::make_shared<ChangeService>(session_manager, std::move(memory))) {}

void CompanySession::signed_in(const QString& tax_code) {
  if (tax_code == _tax_code) {
    emit signed_in_again(tax_code);
    return;
  }
  // Stored before the signal, so slots reading `tax_code()` get the new company.
  _tax_code = tax_code;
  emit company_changed(tax_code);
}

}  // namespace pharnel
