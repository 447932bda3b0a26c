// Details fetched in the background: what a product-line export asks after a prefetch of
// 1,000 rows, how long a search started during a prefetch waits for it, and whether two
// companies' jobs at once keep the portal's pacing between them.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/infrastructure/async_runner.h"
#include "app/services/detail_prefetch.h"
#include "bench_support.h"
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"

using namespace pharnel;
using namespace pharnel::testing;
using namespace pharnel::bench;

namespace {

// Given to the portal as the expected answer and sent by each login, so both uses must stay the
// same constant.
const std::string _ANSWER = "k3y5";

// A signed-in company with its store, on a portal shared with others.
struct Company {
  // The order of the members matters: `service` is built from `session` and `store`, so both have
  // to come before it, and it is destroyed before them.
  SessionManager session;
  std::shared_ptr<InvoiceStore> store;
  InvoiceService service;
  // Returns only after the login has ended, because `run` spins the application meanwhile. The
  // account is added first, since the login needs it to exist. `pace` is moved into the client,
  // which is why `pace()` asks the client for it.
  Company(FakePortal& portal, std::shared_ptr<RateLimiter> pace, const QString& store_path,
          const std::string& tax_code, QCoreApplication& app)
      : session(std::make_unique<HttpClient>(portal.base_url(), std::move(pace), 10.0)),
        store(std::make_shared<InvoiceStore>(store_path)),
        service(session, store) {
    portal.add_account(tax_code, "Mat-khau 1");
    run<AuthSession>(app, [&] { return login_through_captcha(session, tax_code, "Mat-khau 1", _ANSWER); });
  }
  // The very limiter that the session's own requests pass through, so a prefetch given it sees the
  // same pacing as the foreground work.
  RateLimiter& pace() { return session.http_client().rate_limiter(); }
};

// Selects by time because the log is not cleared before the third part and still holds logins and
// searches from before `after`.
std::vector<Clock::time_point> arrivals(const FakeHttpServer& server, Clock::time_point after) {
  std::vector<Clock::time_point> times;
  for (const auto& request : server.requests())
    if (request.arrived >= after) times.push_back(request.arrived);
  std::sort(times.begin(), times.end());
  return times;
}

// Needs ascending times, as `arrivals` returns them; unsorted input would give negative
// differences, and the lowest would win. Times of 0, 0.30 and 0.65 s give 0.30. Fewer than two
// times give 1e9.
double smallest_gap(const std::vector<Clock::time_point>& times) {
  double smallest = 1e9;
  for (std::size_t i = 1; i < times.size(); ++i)
    smallest = std::min(smallest, std::chrono::duration<double>(times[i] - times[i - 1]).count());
  return smallest;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  FakeInvoiceDataSettings settings;
  settings.purchase_regular = 1000;
  settings.purchase_pos = 0;
  settings.sold_regular = 200;
  settings.sold_pos = 0;
  settings.days = 31;
  FakeInvoiceData data(settings);
  FakePortal portal;
  portal.set_captcha(FakePortal::svg_picture(), _ANSWER);
  data.install(portal.server());
  const InvoiceSearchFilter month{"01/01/2026", "31/01/2026", std::nullopt};

  // 1. A prefetch of 1,000 rows (unpaced, to keep the run short), then the product-line export.
  {
    // Each part opens a store file of its own, so details stored in one part cannot spare requests
    // in another.
    Company company(portal, std::make_shared<RateLimiter>(0.0), dir.filePath("a.sqlite"), "0101234567", app);
    const InvoiceList rows = run<InvoiceList>(app, [&] { return company.service.search_all(month); });
    const PrefetchReport report = run<PrefetchReport>(
        app, [&] { return prefetch_details(company.service, company.pace(), rows, InvoiceType::PURCHASE); });
    // Placed between the prefetch and the export, so that the count below holds the export's
    // requests alone.
    portal.server().clear();
    // Goes through the same service, and so the same store, that the prefetch filled.
    const DetailBatch batch = run<DetailBatch>(
        app, [&] { return company.service.get_details_for_all(rows, InvoiceType::PURCHASE); });
    // Read this figure first: a row the prefetch did not store is one the export may still have to
    // ask for, which would push the next figure above 0.
    std::printf("details prefetched: %d of %zu\n", report.stored, rows.size());
    std::printf("product-line export of %zu rows after the prefetch, portal requests: %zu (target <= 0)\n",
                batch.first.size(), detail_request_count(portal.server()));
  }

  // 2. A search started while a prefetch runs at the shipped pace.
  const double interval = MIN_DELAY_BETWEEN_REQUESTS_SECONDS;
  {
    Company company(portal, std::make_shared<RateLimiter>(interval), dir.filePath("b.sqlite"), "0101234568",
                    app);
    const InvoiceList rows = run<InvoiceList>(app, [&] { return company.service.search_all(month); });
    // Needs at least 60 rows found. The prefetch has to outlast all five trials, whose waits alone
    // add up to 2.45 s; otherwise a late click would meet an idle portal.
    const InvoiceList some(rows.begin(), rows.begin() + 60);
    const CancelToken stop = CancelToken::make();
    std::atomic<int> stored{0};
    // Started and not waited for: there is no context object and both callbacks are empty, so the
    // trials below run while it works. `stop` is what ends it early.
    AsyncRunner::instance().submit<PrefetchReport>(
        [&]() -> QCoro::Task<PrefetchReport> {
          ProgressCallback progress = [&stored](int done, int) { stored = done; };
          return prefetch_details(company.service, company.pace(), some, InvoiceType::PURCHASE, progress,
                                  stop);
        },
        nullptr, {}, {});
    double worst = 0;
    // The waits are 350, 420, 490, 560 and 630 ms. Equal waits could hit the same phase of the
    // pacing each time and miss the worst case.
    for (int trial = 0; trial < 5; ++trial) {
      // Clicks fall at different points of the prefetch's pacing.
      const auto wait_until = Clock::now() + std::chrono::milliseconds(350 + 70 * trial);
      while (Clock::now() < wait_until) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      // Without this the scan below would find the search request of an earlier trial, which
      // arrived before `clicked`.
      portal.server().clear();
      const auto clicked = Clock::now();
      run<int>(app, [&]() -> QCoro::Task<int> {
        co_await company.service.search(month, std::nullopt, 50);
        co_return 0;
      });
      // The prefetch goes on during the search, so the log mixes both kinds of request. Only the
      // first one on the search path counts, which is why the scan stops there.
      for (const auto& request : portal.server().requests()) {
        if (request.path == PURCHASE_SEARCH_ENDPOINT) {
          worst = std::max(worst, std::chrono::duration<double>(request.arrived - clicked).count());
          break;
        }
      }
    }
    stop.cancel();
    std::printf(
        "search during a prefetch, click to first request / pacing interval (worst of 5): %.3f "
        "(target <= 1.10)\n",
        worst / interval);
  }

  // 3. Two companies at once on the one pacing clock: a search of one, a prefetch of the other.
  {
    // The clock is shared but the stores are not, so each company has to ask the portal itself for
    // the same 12 rows.
    const auto clock = std::make_shared<RateLimiter>(interval);
    Company first(portal, clock, dir.filePath("c.sqlite"), "0101234569", app);
    Company second(portal, clock, dir.filePath("d.sqlite"), "0101234570", app);
    const InvoiceList rows = run<InvoiceList>(app, [&] { return first.service.search_all(month); });
    const InvoiceList some(rows.begin(), rows.begin() + 12);
    // Taken after both logins and the full search, so that their requests stay out of the gaps.
    const auto start = Clock::now();
    // A coroutine lambda reads its captures through the lambda object. `prefetching` and
    // `fetching` are therefore named here, where they live until `when_all` has finished; calling
    // temporaries would leave the tasks with dangling captures.
    const auto both = [&]() -> QCoro::Task<int> {
      std::vector<QCoro::Task<void>> jobs;
      const auto prefetching = [&]() -> QCoro::Task<void> {
        co_await prefetch_details(second.service, second.pace(), some, InvoiceType::PURCHASE);
      };
      const auto fetching = [&]() -> QCoro::Task<void> {
        co_await first.service.get_details_for_all(some, InvoiceType::PURCHASE);
      };
      // A QCoro task starts running when it is created, so both jobs are under way before the wait
      // below begins.
      jobs.push_back(prefetching());
      jobs.push_back(fetching());
      co_await when_all(std::move(jobs));
      co_return 0;
    };
    run<int>(app, both);
    // One portal serves both companies, so its single log already holds the requests of both.
    const auto times = arrivals(portal.server(), start);
    std::printf(
        "two companies at once: %zu requests, smallest gap between starts / pacing interval: %.3f "
        "(target >= 0.98)\n",
        times.size(), smallest_gap(times) / interval);
  }
  return 0;
}
