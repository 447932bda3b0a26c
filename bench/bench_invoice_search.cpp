// A whole search and a detail batch against the fake portal with the shipped pacing: how
// close each comes to its pacing floor.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>

#include "app/infrastructure/async_runner.h"
#include "app/services/invoice_service.h"
#include "support/fake_invoice_data.h"

using namespace pharnel;
using Clock = std::chrono::steady_clock;

namespace {

// Runs `task` on the background loop and spins the application until it ends.
template <typename T>
bool run(QCoreApplication& app, std::function<QCoro::Task<T>()> task, T& result) {
  bool ok = false;
  AsyncRunner::instance().submit<T>(
      std::move(task), &app,
      [&](const T& value) {
        result = value;
        ok = true;
        app.quit();
      },
      [&](const QString& message) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(message));
        app.quit();
      });
  app.exec();
  return ok;
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double spacing = MIN_DELAY_BETWEEN_REQUESTS_SECONDS;

  // 3,000 invoices over six months, searched month by month in pages of 15: at least 160
  // regular pages and 40 POS pages, a few more where a month ends on a part page.
  testing::FakeInvoiceDataSettings settings;
  settings.purchase_regular = 2400;
  settings.purchase_pos = 600;
  settings.sold_regular = settings.sold_pos = 0;
  testing::FakeInvoiceData data(settings);
  testing::FakeHttpServer search_server;
  data.install(search_server);
  SessionManager search_session(std::make_unique<HttpClient>(search_server.base_url()));
  InvoiceService search_service(search_session);
  // Named, not a temporary inside the co_await: g++ 12 would destroy such a temporary twice.
  const InvoiceSearchFilter first_half{"01/01/2026", "30/06/2026", std::nullopt};
  Clock::time_point begin, end;
  InvoiceList found;
  const bool searched = run<InvoiceList>(
      app,
      [&]() -> QCoro::Task<InvoiceList> {
        begin = Clock::now();
        InvoiceList result = co_await search_service.search_all(first_half);
        end = Clock::now();
        co_return result;
      },
      found);
  const std::size_t requests = search_server.request_count();
  if (!searched || found.size() != 3000 || requests < 200 || requests > 212) {
    std::fprintf(stderr, "unexpected search: %zu invoices in %zu requests\n", found.size(), requests);
    return 1;
  }
  std::printf("search pacing ratio (wall / (requests-1) x 0.3 s): %.4f (target <= 1.03)\n",
              seconds_between(begin, end) / (static_cast<double>(requests - 1) * spacing));

  // 100 details, each answered after 500 ms, on a session of their own.
  testing::FakeHttpServer detail_server;
  data.install(detail_server);
  data.set_answer_delay(0.5);
  SessionManager detail_session(std::make_unique<HttpClient>(detail_server.base_url()));
  InvoiceService detail_service(detail_session);
  const InvoiceList inputs(found.begin(), found.begin() + 100);
  DetailBatch batch;
  const bool fetched = run<DetailBatch>(
      app,
      [&]() -> QCoro::Task<DetailBatch> {
        begin = Clock::now();
        DetailBatch result = co_await detail_service.get_details_for_all(inputs, InvoiceType::PURCHASE);
        end = Clock::now();
        co_return result;
      },
      batch);
  if (!fetched || batch.first.size() != 100 || batch.second != 0) {
    std::fprintf(stderr, "unexpected details: %zu fetched, %d skipped\n", batch.first.size(), batch.second);
    return 1;
  }
  std::printf("detail ratio (wall / (99 x 0.3 s + 0.5 s)): %.4f (target <= 1.05)\n",
              seconds_between(begin, end) / (99 * spacing + 0.5));
  std::printf("detail max outstanding: %d (target <= 5)\n", detail_server.max_in_flight());
  AsyncRunner::instance().shutdown();
  return 0;
}
