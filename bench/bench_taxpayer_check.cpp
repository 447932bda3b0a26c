// 60 distinct codes checked against a service that answers each after 1 s, with the
// shipped pacing (0.5 s between starts) and three lookups at a time: how close the run
// comes to its floor of 59 spacings plus the last answer.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>

#include "app/infrastructure/async_runner.h"
#include "app/services/taxpayer_service.h"
#include "support/fake_taxpayer_service.h"

using namespace pharnel;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int codes_count = 60;
  const double answer_seconds = 1.0;
  testing::FakeTaxpayerService fake;
  fake.set_delay(answer_seconds);
  std::vector<std::string> codes;
  for (int i = 0; i < codes_count; ++i) {
    codes.push_back(std::to_string(100000000 + i * 7919));
    fake.add_taxpayer(codes.back(), "NNT đang hoạt động");
  }
  // Only the address is the fake's; pacing, retries and time-out are the shipped ones.
  TaxPayerService service(std::make_unique<XinvoiceClient>(fake.base_url()));
  std::size_t checked = 0;
  Clock::time_point begin, end;
  AsyncRunner::instance().submit(
      [&]() -> QCoro::Task<void> {
        begin = Clock::now();
        const auto check = co_await service.check_many(codes, {}, XINVOICE_CHECK_CONCURRENCY);
        end = Clock::now();
        for (const auto& [code, outcome] : check.outcomes)
          checked += std::holds_alternative<TaxPayerStatus>(outcome);
      },
      &app, [&] { app.quit(); }, [&](const QString&) { app.exit(1); });
  if (app.exec() != 0 || checked != codes.size()) {
    std::fprintf(stderr, "the check did not complete: %zu of %zu codes\n", checked, codes.size());
    return 1;
  }
  AsyncRunner::instance().shutdown();

  const double wall = std::chrono::duration<double>(end - begin).count();
  const double floor = (codes_count - 1) * XINVOICE_MIN_DELAY_SECONDS + answer_seconds;
  std::printf("taxpayer check ratio (wall / (59 x 0.5 s + 1 s)): %.4f (target <= 1.05)\n", wall / floor);
  std::printf("taxpayer max in flight: %d (target <= 3)\n", fake.max_in_flight());
  return 0;
}
