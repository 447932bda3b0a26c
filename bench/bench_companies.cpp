// Many companies: a run for three companies makes exactly the requests of three single runs,
// and two companies' jobs at once (two tabs) keep the portal's pacing between them.
#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/workspace/company_run.h"
#include "app/workspace/search_controller.h"
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"
#include "support/searched_window.h"

using namespace pharnel;
using namespace pharnel::testing;
using Clock = std::chrono::steady_clock;

namespace {

const int _INVOICES = 200;
// Index i here signs in to `portals[i]`, so the list must be at least as long as the number of
// portals a run uses.
const std::vector<std::string> _COMPANIES = {"0312345678", "0319876543", "0301111111"};

// The results of `read_date` are dereferenced at once, so the two literals must stay real dates in
// day/month/year order. Both the list and the detail are asked for, so the request count covers
// the two kinds of work.
CompanyRunChoice month_choice(const QString& folder) {
  CompanyRunChoice choice;
  choice.from_date = *read_date("01/08/2026");
  choice.to_date = *read_date("31/08/2026");
  choice.types = {InvoiceType::PURCHASE};
  choice.list = true;
  choice.detail = true;
  choice.folder = folder;
  return choice;
}

// Runs the companies `which` of `portals` in one run, each store fresh; the requests made.
std::size_t run_companies(std::vector<std::unique_ptr<SeededPortal>>& portals, const std::vector<int>& which,
                          const QString& folder) {
  // A new directory for each call: a store kept from an earlier run could already hold details and
  // lower the count. It is declared before `run` and so is destroyed after it.
  QTemporaryDir store_dir;
  const QString store = store_dir.filePath("store.sqlite");
  // The run calls this with a session manager to get a company's session. The path is captured by
  // value, and every session opens that same file, so the companies of one run share a store.
  CompanyRun run(month_choice(folder), [store](SessionManager& manager) {
    return std::make_shared<CompanySession>(manager, std::make_shared<TaxPayerService>(),
                                            std::make_shared<InvoiceStore>(store), nullptr);
  });
  // An interval of 0.0 means no waiting between requests; this part counts requests and does not
  // time them.
  auto clock = std::make_shared<RateLimiter>(0.0);
  std::size_t before = 0;
  for (int index : which) {
    SeededPortal& portal = *portals[static_cast<std::size_t>(index)];
    auto manager =
        std::make_unique<SessionManager>(std::make_unique<HttpClient>(portal.portal.base_url(), clock, 10.0));
    sign_in_to_fake_portal(portal.portal, *manager, _COMPANIES[static_cast<std::size_t>(index)]);
    // Must follow the sign-in and precede the run. It drops the login requests and also those of
    // an earlier run, since the same portal serves its single run and then the joint one.
    portal.portal.server().clear();
    // The manager is handed over here, so whatever needs it has to happen above this line.
    run.add_company(std::move(manager), QString::fromStdString(_COMPANIES[static_cast<std::size_t>(index)]));
  }
  QEventLoop loop;
  // Connected before `start()` so that no emission comes before the connection; the loop below has
  // no other way to end.
  QObject::connect(&run, &CompanyRun::finished, &loop, &QEventLoop::quit);
  run.start();
  loop.exec();
  // A failure is only reported. The requests made up to it still count, so the printed figures
  // compare like with like only when stderr stays empty.
  for (const auto& outcome : run.outcomes()) {
    if (!outcome.failure.isEmpty()) std::fprintf(stderr, "failed: %s\n", qPrintable(outcome.failure));
  }
  std::size_t requests = before;
  for (int index : which)
    requests += portals[static_cast<std::size_t>(index)]->portal.server().requests().size();
  return requests;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir dir;

  // 1. Three single runs, then one run of the three.
  {
    std::vector<std::unique_ptr<SeededPortal>> portals;
    // One set of portals serves the single runs and the joint run, so both sides of the ratio ask
    // for the same data.
    for (int index = 0; index < 3; ++index)
      portals.push_back(std::make_unique<SeededPortal>(100 + index, _INVOICES, 0));
    std::size_t singles = 0;
    for (int index = 0; index < 3; ++index)
      singles += run_companies(portals, {index}, dir.filePath("single"));
    const std::size_t together = run_companies(portals, {0, 1, 2}, dir.filePath("together"));
    std::printf("three single runs of %d invoices: %zu requests; one run of the three: %zu requests\n",
                _INVOICES, singles, together);
    // The divisor is at least 1, so a run without requests prints 0.000 and does not divide by
    // zero. With 630 requests on both sides the ratio is 1.000; one extra request in the joint run
    // already takes it above the target.
    std::printf(
        "run for 3 companies x %d invoices, requests / requests of three single runs: %.3f (target <= "
        "1.000)\n",
        _INVOICES, static_cast<double>(together) / static_cast<double>(std::max<std::size_t>(singles, 1)));
  }

  // 2. Two tabs at once: each company's search and then its product-line details, on the one
  // clock at the shipped pace.
  {
    const double interval = MIN_DELAY_BETWEEN_REQUESTS_SECONDS;
    // Both clients get this one limiter. With one each, requests of the two companies could start
    // together and the smallest gap would fall towards zero.
    auto clock = std::make_shared<RateLimiter>(interval);
    QTemporaryDir store_dir;
    std::vector<std::unique_ptr<SeededPortal>> portals;
    std::vector<std::unique_ptr<SessionManager>> managers;
    std::vector<std::unique_ptr<SearchController>> controllers;
    for (int index = 0; index < 2; ++index) {
      portals.push_back(std::make_unique<SeededPortal>(200 + index, 10, 0));
      managers.push_back(std::make_unique<SessionManager>(
          std::make_unique<HttpClient>(portals.back()->portal.base_url(), clock, 10.0)));
      sign_in_to_fake_portal(portals.back()->portal, *managers.back(),
                             _COMPANIES[static_cast<std::size_t>(index)]);
      // Leaves the sign-in out of the arrivals that are measured below.
      portals.back()->portal.server().clear();
      auto company = std::make_shared<CompanySession>(
          *managers.back(), std::make_shared<TaxPayerService>(),
          std::make_shared<InvoiceStore>(store_dir.filePath("store.sqlite")), nullptr);
      company->signed_in(QString::fromStdString(_COMPANIES[static_cast<std::size_t>(index)]));
      controllers.push_back(std::make_unique<SearchController>(company));
    }
    // The filter and the choice state the same month and type in two forms, and `search` takes
    // both; change them together.
    const InvoiceSearchFilter month{"01/08/2026", "31/08/2026", std::nullopt, InvoiceType::PURCHASE};
    const SearchChoice choice{InvoiceType::PURCHASE, *read_date("01/08/2026"), *read_date("31/08/2026")};
    int ended = 0;
    QEventLoop loop;
    for (auto& controller : controllers) {
      SearchController* work = controller.get();
      // Chains the detail export to the end of the search. `work` is captured by value because the
      // loop variable is gone when the signal comes, and the tax code in the file name keeps the
      // two exports from writing to one file.
      QObject::connect(work, &SearchController::searched, work, [work, &dir](const InvoiceList& rows) {
        work->export_detail(
            rows, InvoiceType::PURCHASE,
            dir.filePath(QString("lines-%1.xlsx").arg(work->company().tax_code())).toStdString());
      });
      // With `loop` as the context the slot runs on the loop's thread, so `ended` needs no lock.
      // The first export to finish leaves it at 1 and the loop running; the second makes it 2 and
      // ends the wait.
      QObject::connect(work, &SearchController::detail_written, &loop, [&] {
        if (++ended == 2) loop.quit();
      });
      // Background fetching is switched off so that it adds no requests beside the search and the
      // export.
      work->prefetcher().set_enabled(false);
    }
    // A separate pass, so that both controllers are fully connected before either starts.
    for (auto& controller : controllers) controller->search(month, choice);
    loop.exec();
    std::vector<Clock::time_point> arrivals;
    for (auto& portal : portals)
      for (const auto& request : portal->portal.server().requests()) arrivals.push_back(request.arrived);
    // The arrivals of the second portal were appended after those of the first; only in time order
    // does a difference between neighbours show the gap across companies.
    std::sort(arrivals.begin(), arrivals.end());
    // Arrivals at 0.0, 0.3 and 0.7 s give 0.3. With fewer than two arrivals the starting value of
    // 1e9 remains, so the request count printed beside the ratio has to be read too.
    double smallest = 1e9;
    for (std::size_t i = 1; i < arrivals.size(); ++i)
      smallest = std::min(smallest, std::chrono::duration<double>(arrivals[i] - arrivals[i - 1]).count());
    std::printf(
        "two tabs at once: %zu requests, smallest gap between request starts / pacing interval: %.3f "
        "(target >= 0.98)\n",
        arrivals.size(), smallest / interval);
  }
  return 0;
}
