// Remembered search results: what comparing a search with the last one and remembering it
// costs next to a bare insert of the same JSON texts, how long the GUI thread is held up
// meanwhile, how long the detail store on the same file is kept waiting, and how large the
// store grows.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/infrastructure/async_runner.h"
#include "app/services/captcha_service.h"
#include "app/services/change_service.h"
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"
#include "support/test_helpers.h"

using namespace pharnel;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

namespace {

const std::string _PASSWORD = "Mat-khau 1";
const std::string _ANSWER = "a1b2c";
const int _RECORDS = 100000;
const int _TOUCHED = 1000;  // changed, dropped and added between the two searches, each

double seconds_since(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

QCoro::Task<AuthSession> sign_in(SessionManager& session, std::string company) {
  CaptchaService captchas(session.http_client());
  const CaptchaResponse captcha = co_await captchas.get_captcha();
  co_return co_await session.login(company, _PASSWORD, captcha.key, _ANSWER);
}

InvoiceList read_all(const std::vector<std::pair<Json, bool>>& records) {
  InvoiceList invoices;
  invoices.reserve(records.size());
  for (const auto& [json, mtt] : records) {
    auto record = std::make_shared<Invoice>(Invoice::from_json(json));
    record->is_mtt = mtt;
    invoices.push_back(std::move(record));
  }
  return invoices;
}

// The floor: the same JSON texts into a plain table, in one transaction.
double bare_insert(const QString& path, const std::vector<std::string>& texts) {
  const auto begin = Clock::now();
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bare");
    db.setDatabaseName(path);
    db.open();
    QSqlQuery query(db);
    query.exec("CREATE TABLE plain (id INTEGER PRIMARY KEY, json TEXT NOT NULL)");
    query.exec("BEGIN");
    query.prepare("INSERT INTO plain (json) VALUES (?)");
    for (const auto& text : texts) {
      query.bindValue(0, QString::fromStdString(text));
      query.exec();
    }
    query.exec("COMMIT");
  }
  QSqlDatabase::removeDatabase("bare");
  return seconds_since(begin);
}

// Records a search through the service as the window does, and measures meanwhile the longest
// stretch between two turns of the GUI thread's event loop.
std::pair<double, double> record_watching_the_loop(ChangeService& service, const InvoiceSearchFilter& filter,
                                                   const InvoiceList& result, SearchChanges& changes) {
  QElapsedTimer since_turn;
  qint64 longest_ms = 0;
  // A turn every millisecond: the thread sleeps between them as a window's does, rather than
  // spinning and taking a core from the work it watches.
  QTimer turns;
  turns.setTimerType(Qt::PreciseTimer);
  turns.setInterval(1);
  QObject::connect(&turns, &QTimer::timeout,
                   [&] { longest_ms = std::max(longest_ms, since_turn.restart()); });
  const auto begin = Clock::now();
  since_turn.start();
  turns.start();
  changes = testing::run_on_loop<SearchChanges>(
      [&] { return service.record_search(filter, SearchedInvoices{result}); }, 600000);
  longest_ms = std::max(longest_ms, since_turn.elapsed());
  turns.stop();
  return {seconds_since(begin), static_cast<double>(longest_ms)};
}

// The detail store used on the same file from another thread while results are remembered,
// as a detail export does: the longest time from asking until a call got through (a call
// that fails is asked again at once), and how many calls failed.
class DetailStoreProbe {
 public:
  explicit DetailStoreProbe(const QString& path)
      : _thread([this, path] {
          InvoiceStore store(path);
          for (int i = 0; !_done.load(); ++i) {
            const InvoiceKey key{false, "0312345678", "1", "C26TAA", std::to_string(i)};
            const auto asked = Clock::now();
            while (!_done.load() && !store.save("0101234567", {{key, R"({"shdon":1})"}})) ++_failures;
            while (!_done.load() && !store.load("0101234567", {key})) ++_failures;
            _longest = std::max(_longest.load(), seconds_since(asked));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~DetailStoreProbe() { stop(); }
  void stop() {
    _done = true;
    if (_thread.joinable()) _thread.join();
  }
  double longest() const { return _longest.load(); }
  int failures() const { return _failures.load(); }

 private:
  std::atomic<bool> _done{false};
  std::atomic<double> _longest{0};
  std::atomic<int> _failures{0};
  std::thread _thread;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;

  testing::FakeInvoiceDataSettings settings;
  settings.purchase_regular = _RECORDS * 4 / 5 + _TOUCHED;  // the dropped ones included
  settings.purchase_pos = _RECORDS / 5;
  settings.sold_regular = 10;
  settings.sold_pos = 0;
  testing::FakeInvoiceData data(settings);
  const std::string company = testing::FakeInvoiceData::own_tax_code();
  const InvoiceSearchFilter filter{"01/01/2026", "30/06/2026", std::nullopt, InvoiceType::PURCHASE};

  // The first search returns every record but the ones added later.
  std::vector<std::pair<Json, bool>> first_records;
  for (const bool mtt : {false, true}) {
    for (auto& json : data.list_records(InvoiceType::PURCHASE, mtt))
      first_records.emplace_back(std::move(json), mtt);
  }
  first_records.resize(_RECORDS);
  // The second: some records changed, some gone, some added.
  std::vector<std::pair<Json, bool>> second_records = first_records;
  for (int i = 0; i < _TOUCHED; ++i) {
    Json& changed = second_records[static_cast<std::size_t>(i * 50)].first;
    changed["tthai"] = 3;
    changed["tgtttbso"] = 12345;
    Json added = second_records[static_cast<std::size_t>(i * 50 + 7)].first;
    added["shdon"] = std::to_string(9000000 + i);
    second_records.emplace_back(std::move(added), false);
  }
  // Dropped from beyond the changed ones, so that none is both.
  const auto dropped = second_records.begin() + 50 * _TOUCHED + 1;
  second_records.erase(dropped, dropped + _TOUCHED);
  std::vector<std::string> texts;
  texts.reserve(second_records.size());
  for (const auto& [json, mtt] : second_records) texts.push_back(json.dump());
  const InvoiceList first = read_all(first_records), second = read_all(second_records);

  testing::FakePortal portal;
  portal.set_captcha(testing::FakePortal::svg_picture(), _ANSWER);
  portal.set_account(company, _PASSWORD);
  SessionManager session(std::make_unique<HttpClient>(portal.base_url()));
  const QString store_path = dir.filePath("invoice-store.sqlite");
  ChangeService service(session, std::make_shared<ResultMemory>(store_path));
  testing::run_on_loop<AuthSession>([&] { return sign_in(session, company); });

  const double floor = bare_insert(dir.filePath("bare.sqlite"), texts);
  SearchChanges changes;
  DetailStoreProbe probe(store_path);
  const auto [first_seconds, first_block_ms] = record_watching_the_loop(service, filter, first, changes);
  if (!changes.compared || !changes.first()) {
    std::fprintf(stderr, "the first search was not remembered\n");
    return 1;
  }
  const auto [seconds, block_ms] = record_watching_the_loop(service, filter, second, changes);
  probe.stop();
  if (changes.new_count != _TOUCHED || changes.changed_count != _TOUCHED ||
      static_cast<int>(changes.vanished.size()) != _TOUCHED) {
    std::fprintf(stderr, "unexpected comparison: %d new, %d changed, %zu vanished\n", changes.new_count,
                 changes.changed_count, changes.vanished.size());
    return 1;
  }
  const double megabytes = static_cast<double>(QFileInfo(store_path).size()) / 1e6;

  std::printf("bare insert of 100,000 JSON texts (seconds, the floor): %.3f\n", floor);
  std::printf("first search of 100,000 records remembered / bare insert: %.3f (target <= 10)\n",
              first_seconds / floor);
  std::printf(
      "comparing and remembering 100,000 records against 100,000 remembered / bare insert: %.3f "
      "(target <= 3)\n",
      seconds / floor);
  std::printf(
      "longest GUI-thread stretch between event-loop turns while recording (ms): %.0f (target <= 50)\n",
      std::max(first_block_ms, block_ms));
  std::printf("store size for 100,000 remembered records (MB): %.1f (target <= 100)\n", megabytes);
  std::printf(
      "longest time the detail store is refused while 100,000 results are remembered (seconds): %.3f "
      "(target <= 1)\n",
      probe.longest());
  std::printf("detail store calls that failed meanwhile: %d (target <= 0)\n", probe.failures());
  return 0;
}
