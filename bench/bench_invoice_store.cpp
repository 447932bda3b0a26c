// The local store of invoice details: what a repeat export asks of the portal, what reading
// stored details costs next to parsing the same JSON, and what storing adds to a paced fetch.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/infrastructure/async_runner.h"
#include "app/services/captcha_service.h"
#include "app/services/invoice_service.h"
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"
#include "support/test_helpers.h"

using namespace pharnel;
using Clock = std::chrono::steady_clock;

namespace {

// The fake portal is set up with these two values and the sign-in sends them back, so both sides
// must keep using the same constants.
const std::string _PASSWORD = "Mat-khau 1";
const std::string _ANSWER = "a1b2c";

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Keeps the fastest of three runs, starting from 1e9 seconds so that the first run replaces it.
// `work` runs three times and has to leave the same state behind each time.
template <typename Work>
double best_of_three(Work work) {
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    const auto begin = Clock::now();
    work();
    best = std::min(best, seconds_between(begin, Clock::now()));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double spacing = MIN_DELAY_BETWEEN_REQUESTS_SECONDS;
  QTemporaryDir dir;
  // `dir` is declared before the store, so the temporary folder is removed only after the store
  // and the service that shares it are gone.
  auto store = std::make_shared<InvoiceStore>(dir.filePath("invoice-store.sqlite"));

  testing::FakeInvoiceDataSettings settings;
  // 8,000 and 2,000 purchases make up the 10,000 details saved below. The 100 sold invoices are
  // kept out of the store for the last measurement.
  settings.purchase_regular = 8000;
  settings.purchase_pos = 2000;
  settings.sold_regular = 100;
  settings.sold_pos = 0;
  testing::FakeInvoiceData data(settings);
  // One code is both the company the details are saved under and the account that signs in later.
  const std::string company = testing::FakeInvoiceData::own_tax_code();

  // 10,000 details stored as the portal sent them, written in batches as a fetch writes them.
  std::vector<StoredDetail> all;
  std::vector<std::string> texts;
  for (const bool mtt : {false, true}) {
    for (std::size_t i = 0; i < data.count(InvoiceType::PURCHASE, mtt); ++i) {
      Invoice listed = Invoice::from_json(data.list_record(InvoiceType::PURCHASE, mtt, i));
      // Set before the key is taken, so that the key is made from an invoice carrying the flag of
      // the group it was listed in.
      listed.is_mtt = mtt;
      texts.push_back(data.detail_record(InvoiceType::PURCHASE, mtt, i).dump());
      all.push_back({InvoiceKey::of(listed), texts.back()});
    }
  }
  for (std::size_t from = 0; from < all.size(); from += INVOICE_STORE_WRITE_BATCH) {
    // Cuts the last batch at the end of the list: with batches of 300, 10,000 details would make
    // 33 full ones and one of 100.
    const auto to = std::min(all.size(), from + static_cast<std::size_t>(INVOICE_STORE_WRITE_BATCH));
    if (!store->save(company, std::vector<StoredDetail>(all.begin() + from, all.begin() + to))) return 1;
  }
  std::vector<InvoiceKey> keys;
  for (const auto& detail : all) keys.push_back(detail.key);

  std::size_t read_back = 0;
  const double from_store = best_of_three([&] {
    const auto records = store->load_records(company, keys);
    // A failed load counts as 0 and a null entry is left out, so either one fails the check
    // against `all.size()` below.
    read_back = records ? static_cast<std::size_t>(std::count_if(records->begin(), records->end(),
                                                                 [](const auto& r) { return r != nullptr; }))
                        : 0;
  });
  // Builds the same kind of records from the same texts, so the ratio shows what going through the
  // store adds.
  const double from_memory = best_of_three([&] {
    InvoiceList records;
    records.reserve(texts.size());
    for (const auto& text : texts) {
      records.push_back(std::make_shared<Invoice>(Invoice::from_json(nlohmann::ordered_json::parse(text))));
    }
  });
  if (read_back != all.size()) {
    std::fprintf(stderr, "read back %zu of %zu stored details\n", read_back, all.size());
    return 1;
  }
  std::printf("reading 10,000 stored details / parsing them from memory: %.4f (target <= 1.5)\n",
              from_store / from_memory);

  // A signed-in session on the fake portal with the shipped pacing.
  testing::FakePortal portal;
  portal.set_captcha(testing::FakePortal::svg_picture(), _ANSWER);
  portal.set_account(company, _PASSWORD);
  data.install(portal.server());
  SessionManager session(std::make_unique<HttpClient>(portal.base_url()));
  InvoiceService service(session, store);
  testing::run_on_loop<AuthSession>(
      [&] { return testing::login_through_captcha(session, company, _PASSWORD, _ANSWER); });

  // A repeat export of 1,000 invoices already stored.
  InvoiceList stored_rows;
  // Regular purchases 0 to 999 are among the 8,000 saved above, so each of these rows has a stored
  // detail.
  for (std::size_t i = 0; i < 1000; ++i) {
    stored_rows.push_back(
        std::make_shared<Invoice>(Invoice::from_json(data.list_record(InvoiceType::PURCHASE, false, i))));
  }
  // Forgets the requests made so far, so that the count printed below belongs to the repeat alone.
  portal.server().clear();
  // One detail batch on the loop, timed from its start to its end there.
  double batch_seconds = 0;
  auto timed_batch = [&](const InvoiceList& rows, InvoiceType type) {
    // The clock is read inside the coroutine, which leaves the handover to the loop and back out
    // of the figure.
    return testing::run_on_loop<DetailBatch>([&]() -> QCoro::Task<DetailBatch> {
      const auto begin = Clock::now();
      DetailBatch result = co_await service.get_details_for_all(rows, type);
      batch_seconds = seconds_between(begin, Clock::now());
      co_return result;
    });
  };
  DetailBatch batch = timed_batch(stored_rows, InvoiceType::PURCHASE);
  // `first` holds the records and `second` the number skipped; a short batch would make the
  // request count meaningless.
  if (batch.first.size() != 1000 || batch.second != 0) {
    std::fprintf(stderr, "unexpected repeat: %zu records, %d skipped\n", batch.first.size(), batch.second);
    return 1;
  }
  std::printf(
      "repeat detail fetch of 1,000 stored invoices, portal detail requests made: %zu (target <= 0)\n",
      testing::detail_request_count(portal.server()));
  std::fprintf(stderr, "(the repeat took %.3f s)\n", batch_seconds);

  // 100 invoices not stored yet, each answered after 500 ms, fetched and then stored.
  InvoiceList new_rows;
  for (std::size_t i = 0; i < 100; ++i) {
    new_rows.push_back(
        std::make_shared<Invoice>(Invoice::from_json(data.list_record(InvoiceType::SOLD, false, i))));
  }
  // Set only now, so that neither the sign-in nor the repeat waits for slow answers.
  data.set_answer_delay(0.5);
  // At 0.3 s spacing this sleeps 350 ms; otherwise the first detail request could be held back and
  // its wait counted in the batch.
  QThread::msleep(static_cast<unsigned long>(spacing * 1000) + 50);  // the sign-in's pacing has passed
  batch = timed_batch(new_rows, InvoiceType::SOLD);
  if (batch.first.size() != 100 || batch.second != 0) {
    std::fprintf(stderr, "unexpected details: %zu fetched, %d skipped\n", batch.first.size(), batch.second);
    return 1;
  }
  // 100 requests have 99 gaps between them, and the last answer takes 0.5 s more: 29.7 + 0.5 =
  // 30.2 s, so the target allows about 31.7 s.
  std::printf("detail ratio with the store on (wall / (99 x 0.3 s + 0.5 s)): %.4f (target <= 1.05)\n",
              batch_seconds / (99 * spacing + 0.5));
  // Confirms that the details reached the store, since the ratio above means nothing if the saving
  // did not happen.
  const int now_stored = testing::run_on_loop<int>([&] { return service.count_stored(new_rows); });
  if (now_stored != 100) {
    std::fprintf(stderr, "only %d of the 100 fetched details were stored\n", now_stored);
    return 1;
  }
  // Stops the background runner while the session, service and store it worked with still exist;
  // they are destroyed when main returns.
  AsyncRunner::instance().shutdown();
  return 0;
}
