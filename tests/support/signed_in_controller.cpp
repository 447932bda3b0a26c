#include "support/signed_in_controller.h"

#include <QTest>

#include "app/infrastructure/xinvoice_client.h"
#include "config.h"

namespace pharnel::testing {

const InvoiceSearchFilter AUGUST{"01/08/2026", "31/08/2026", std::nullopt, InvoiceType::PURCHASE};
const SearchChoice AUGUST_CHOICE{InvoiceType::PURCHASE, Date{std::chrono::year{2026} / 8 / 1},
                                 Date{std::chrono::year{2026} / 8 / 31}};

FakeInvoiceDataSettings august_purchases(int regular, int cash_register) {
  FakeInvoiceDataSettings settings;
  settings.purchase_regular = regular;
  settings.purchase_pos = cash_register;
  settings.first_day = std::chrono::sys_days{std::chrono::year{2026} / 8 / 1};
  settings.days = 31;
  return settings;
}

SeededPortal::SeededPortal(std::uint64_t seed, int regular, int cash_register)
    : data([&] {
        FakeInvoiceDataSettings settings = august_purchases(regular, cash_register);
        settings.seed = seed;
        return settings;
      }()) {
  data.install(portal.server());
}

SignedInCompany::SignedInCompany(const SignedInOptions& options)
    : data(august_purchases(options.regular, options.cash_register)) {
  data.install(portal.server());
  portal.issue_new_token_per_login();
  manager = std::make_unique<SessionManager>(
      options.pace ? std::make_unique<HttpClient>(portal.base_url(), options.pace, options.timeout)
                   : portal.make_client(options.timeout));
  sign_in_again();
  std::shared_ptr<TaxPayerService> taxpayers = std::make_shared<TaxPayerService>();
  if (options.status) {
    auto limiter = std::make_shared<RateLimiter>(0.001, XINVOICE_MAX_RETRY_COUNT, std::vector<double>{0.01});
    taxpayers = std::make_shared<TaxPayerService>(
        std::make_unique<XinvoiceClient>(status.base_url(), limiter, 30.0, "id", "key"));
  }
  company = std::make_shared<CompanySession>(
      *manager, std::move(taxpayers), options.store ? std::make_shared<InvoiceStore>(store_path()) : nullptr,
      options.remember ? std::make_shared<ResultMemory>(store_path()) : nullptr);
  company->signed_in(QString::fromStdString(FakeInvoiceData::own_tax_code()));
}

void SignedInCompany::sign_in_again() {
  sign_in_to_fake_portal(portal, *manager, FakeInvoiceData::own_tax_code());
}

SignedInController::SignedInController(const SignedInOptions& options)
    : SignedInCompany(options), controller(std::make_unique<SearchController>(company)) {}

const InvoiceList& SignedInController::search_august() {
  const int generation = controller->result().generation();
  controller->search(AUGUST, AUGUST_CHOICE);
  [&] {
    QTRY_VERIFY_WITH_TIMEOUT(controller->result().generation() > generation && !controller->busy(), 30000);
  }();
  return controller->result().rows();
}

}  // namespace pharnel::testing
