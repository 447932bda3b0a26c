// Two PCs of an office exporting the product lines of the same 1,000 invoices at the same
// moment, each with its own sign-in and its own handle on one office store (a throwaway
// PostgreSQL server): how many detail requests the portal gets from both together. Needs the
// server programs (Debian's postgresql) and PHARNEL_OFFICE_SETUP naming
// scripts/office-store-setup.sh.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>

#include "app/infrastructure/async_runner.h"
#include "app/services/captcha_service.h"
#include "app/services/invoice_service.h"
#include "bench_support.h"
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"
#include "support/store_backends.h"

using namespace pharnel;
using namespace pharnel::testing;
using namespace pharnel::bench;

namespace {

const std::string _ANSWER = "k3y5";
const std::string _COMPANY = "0101234567";
const int _DETAILS = 1000;
// A short pacing interval: the figure is a count, and the run stays short.
const double _PACE_SECONDS = 0.005;

// One PC: its sign-in, paced on its own, and its service on its handle of the office store.
struct Pc {
  SessionManager session;
  std::shared_ptr<InvoiceStore> store;
  InvoiceService service;
  Pc(const FakePortal& portal, std::shared_ptr<StoreBackend> backend, QCoreApplication& app)
      : session(std::make_unique<HttpClient>(portal.base_url(), std::make_shared<RateLimiter>(_PACE_SECONDS),
                                             10.0)),
        store(std::make_shared<InvoiceStore>(std::move(backend))),
        service(session, store) {
    run<AuthSession>(app, [&] { return login_through_captcha(session, _COMPANY, "Mat-khau 1", _ANSWER); });
  }
};

QCoro::Task<int> both(Pc& first, Pc& second, InvoiceList rows) {
  QCoro::Task<DetailBatch> one = first.service.get_details_for_all(rows, InvoiceType::PURCHASE);
  QCoro::Task<DetailBatch> other = second.service.get_details_for_all(rows, InvoiceType::PURCHASE);
  const DetailBatch a = co_await one;
  const DetailBatch b = co_await other;
  co_return static_cast<int>(std::min(a.first.size(), b.first.size()));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  StoreBackends backends;
  const auto annas = backends.fresh(OFFICE_BACKEND, {}, "anna");
  if (!backends.server().running()) {
    std::fprintf(stderr, "No server: %s\n", qPrintable(backends.server().failure()));
    return 1;
  }
  FakeInvoiceDataSettings settings;
  settings.purchase_regular = _DETAILS;
  settings.purchase_pos = settings.sold_regular = settings.sold_pos = 0;
  FakeInvoiceData data(settings);
  FakePortal portal;
  portal.set_captcha(FakePortal::svg_picture(), _ANSWER);
  portal.set_account(_COMPANY, "Mat-khau 1");
  data.install(portal.server());
  InvoiceList rows;
  for (const auto& json : data.list_records(InvoiceType::PURCHASE, false))
    rows.push_back(std::make_shared<Invoice>(Invoice::from_json(json)));

  Pc anna(portal, annas, app);
  Pc chi(portal, backends.another(OFFICE_BACKEND, {}, "chi"), app);
  portal.server().clear();
  const auto started = Clock::now();
  const int each = run<int>(app, [&] { return both(anna, chi, rows); });
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf("two clients exporting %zu details at once: each got %d, in %.1f s\n", rows.size(), each,
              seconds);
  std::printf(
      "two clients exporting the same 1,000 details concurrently, portal detail requests: %zu (target <= "
      "1050)\n",
      detail_request_count(portal.server()));
  AsyncRunner::instance().worker_pool().waitForDone();
  return 0;
}
