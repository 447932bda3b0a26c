// A detail export of 1,000 invoices cancelled while it runs at the shipped pacing: how long
// after the cancel the last request still starts.
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/infrastructure/async_runner.h"
#include "app/services/invoice_service.h"
#include "support/fake_invoice_data.h"

using namespace pharnel;
using Clock = std::chrono::steady_clock;

namespace {

// Runs `task` on the background loop and spins the application until it ends; the message
// of its failure, or none.
template <typename T>
std::optional<QString> run(QCoreApplication& app, std::function<QCoro::Task<T>()> task, T* result = nullptr) {
  std::optional<QString> failure;
  AsyncRunner::instance().submit<T>(
      std::move(task), &app,
      [&](const T& value) {
        if (result) *result = value;
        app.quit();
      },
      [&](const QString& message) {
        failure = message;
        app.quit();
      });
  app.exec();
  return failure;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);

  testing::FakeInvoiceDataSettings settings;
  settings.purchase_regular = 1000;
  settings.purchase_pos = 0;
  settings.sold_regular = settings.sold_pos = 0;
  settings.days = 31;
  testing::FakeInvoiceData data(settings);
  testing::FakeHttpServer server;
  data.install(server);
  // The list is gathered without pacing; only the detail batch runs at the shipped pace.
  SessionManager search_session(
      std::make_unique<HttpClient>(server.base_url(), std::make_shared<RateLimiter>(0.0)));
  InvoiceService search_service(search_session);
  const InvoiceSearchFilter month{"01/01/2026", "31/01/2026", std::nullopt};
  InvoiceList found;
  const auto search_failure = run<InvoiceList>(
      app, [&]() -> QCoro::Task<InvoiceList> { co_return co_await search_service.search_all(month); },
      &found);
  if (search_failure || found.size() != 1000) {
    std::fprintf(stderr, "unexpected search: %zu invoices\n", found.size());
    return 1;
  }

  testing::FakeHttpServer detail_server;
  data.install(detail_server);
  data.set_answer_delay(0.5);
  SessionManager detail_session(std::make_unique<HttpClient>(detail_server.base_url()));
  InvoiceService detail_service(detail_session);
  const CancelToken cancel = CancelToken::make();
  Clock::time_point cancelled_at;
  // The user presses "Hủy" on the GUI thread after two seconds of work.
  QTimer::singleShot(2000, &app, [&] {
    cancelled_at = Clock::now();
    cancel.cancel();
  });
  const auto failure = run<DetailBatch>(app, [&]() -> QCoro::Task<DetailBatch> {
    co_return co_await detail_service.get_details_for_all(found, InvoiceType::PURCHASE, {},
                                                          DETAIL_FETCH_CONCURRENCY, cancel);
  });
  const auto requests = detail_server.requests();
  if (!failure || requests.empty() || requests.size() >= 1000) {
    std::fprintf(stderr, "unexpected outcome: %zu requests, %s\n", requests.size(),
                 failure ? "cancelled" : "not cancelled");
    return 1;
  }
  Clock::time_point last = requests.front().arrived;
  for (const auto& request : requests) last = std::max(last, request.arrived);
  const double late = std::max(0.0, std::chrono::duration<double>(last - cancelled_at).count());
  std::printf("detail requests before the cancel: %zu of 1000\n", requests.size());
  std::printf("cancel to last request start: %.3f s (target <= 0.3)\n", late);
  AsyncRunner::instance().shutdown();
  return 0;
}
