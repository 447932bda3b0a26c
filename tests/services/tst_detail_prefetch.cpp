// Details fetched in the background after a search, against the fake portal and a real store.
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <random>

#include "app/services/captcha_service.h"
#include "app/services/detail_prefetch.h"
#include "app/ui/texts.h"
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

// Used on both sides: the fake portal is told to expect it and the sign-in types it.
const std::string _ANSWER = "k3y5";
const std::string _COMPANY = "0101234567";
const InvoiceSearchFilter _MARCH_2026{"01/03/2026", "31/03/2026", std::nullopt};

// Sixty regular purchase invoices leave room for the forty that the tests ask for.
FakeInvoiceDataSettings small_data() {
  FakeInvoiceDataSettings settings;
  settings.purchase_regular = 60;
  settings.purchase_pos = 5;
  settings.sold_regular = settings.sold_pos = 5;
  settings.days = 90;
  return settings;
}

// A signed-in office with its own portal, store and session. The order of the members matters:
// they are initialised as declared, and the session needs the portal's address and the limiter,
// the store needs the directory, and the service needs the session and the store.
struct Office {
  FakePortal portal;
  FakeInvoiceData data{small_data()};
  QTemporaryDir dir;
  std::shared_ptr<RateLimiter> pace;
  std::shared_ptr<InvoiceStore> store;
  SessionManager session;
  InvoiceService service;
  // -1 means that no progress has been reported yet, which differs from a report of 0 stored.
  // Atomic because the prefetch writes it while the test polls it.
  std::atomic<int> stored_so_far{-1};
  // Empty while a prefetch is under way. It has to be emptied before a second run, or run() would
  // find the old report and return it at once.
  std::optional<PrefetchReport> report;
  CancelToken stop = CancelToken::make();

  // The session's client and the prefetch share one limiter, so the interval spaces out the
  // requests of both. Tests that have to step in midway pass a longer one.
  explicit Office(double interval = 0.001)
      : pace(std::make_shared<RateLimiter>(interval, 1, std::vector{0.01})),
        store(std::make_shared<InvoiceStore>(dir.filePath("store.sqlite"))),
        session(std::make_unique<HttpClient>(portal.base_url(), pace, 5.0)),
        service(session, store) {
    // Picture, account and data must be in place before the sign-in at the end. That sign-in also
    // accounts for the one captcha request a later test expects.
    portal.set_captcha(FakePortal::svg_picture(), _ANSWER);
    portal.set_account(_COMPANY, "Mat-khau 1");
    data.install(portal.server());
    run_on_loop<AuthSession>([&] { return login_through_captcha(session, _COMPANY, "Mat-khau 1", _ANSWER); });
  }

  // Keeps the order of the portal's list and builds new Invoice objects on each call. Gives fewer
  // rows than asked for when the data has fewer.
  InvoiceList rows(std::size_t count) const {
    InvoiceList invoices;
    const auto records = data.list_records(InvoiceType::PURCHASE, false);
    for (std::size_t i = 0; i < count && i < records.size(); ++i) {
      invoices.push_back(std::make_shared<Invoice>(Invoice::from_json(records[i])));
    }
    return invoices;
  }

  // Starts the prefetch on the loop and returns at once; `report` is set when it ends.
  void start(InvoiceList invoices) {
    // The rows are captured by value because start() returns before the prefetch has used them.
    // The callbacks hold this, so the Office must live until report is set.
    AsyncRunner::instance().submit<PrefetchReport>(
        [this, invoices]() -> QCoro::Task<PrefetchReport> {
          ProgressCallback on_progress = [this](int stored, int) { stored_so_far = stored; };
          return prefetch_details(service, *pace, invoices, InvoiceType::PURCHASE, on_progress, stop);
        },
        nullptr, [this](PrefetchReport result) { report = result; }, {});
  }
  PrefetchReport run(InvoiceList invoices) {
    start(std::move(invoices));
    // qWaitFor goes on processing events while it polls. The limit of 30 seconds turns a prefetch
    // that never ends into a failed test.
    if (!QTest::qWaitFor([&] { return report.has_value(); }, 30000)) throw std::runtime_error("no report");
    return *report;
  }

  std::vector<RecordedRequest> requests_to(const std::string& path) const {
    std::vector<RecordedRequest> found;
    for (auto& request : const_cast<FakePortal&>(portal).server().requests()) {
      if (request.path == path) found.push_back(std::move(request));
    }
    return found;
  }
};

}  // namespace

class TestDetailPrefetch : public QObject {
  Q_OBJECT
 private slots:
  void fetches_what_the_store_lacks_newest_first();
  void a_user_search_goes_first_and_the_prefetch_resumes_after();
  void stops_on_request_and_on_an_expired_session_without_signing_in();
  void progress_line_is_written_the_vietnamese_way();
};

void TestDetailPrefetch::fetches_what_the_store_lacks_newest_first() {
  Office office;
  InvoiceList invoices = office.rows(40);
  // Three are stored already (the user opened them); the table may show any order.
  for (std::size_t i : {2u, 5u, 30u}) {
    // Opening a detail stores it, which makes these three count as stored but not as fetched later
    // on.
    run_on_loop<InvoicePtr>(
        [&] { return office.service.get_invoice_detail(invoices[i], InvoiceType::PURCHASE); });
  }
  // The fixed seed gives the same shuffle on each run with the same library.
  std::shuffle(invoices.begin(), invoices.end(), std::mt19937(7));
  // Forgets the sign-in and the three details above, so the requests recorded from here on are the
  // prefetch's own.
  office.portal.server().clear();

  const PrefetchReport report = office.run(invoices);
  QCOMPARE(report.total, 40);
  // Stored includes what was there before: 3 already kept and 37 fetched make 40.
  QCOMPARE(report.stored, 40);
  QCOMPARE(report.fetched, 37);
  QCOMPARE(report.failed, 0);
  QVERIFY(!report.stopped && !report.session_expired);
  QCOMPARE(office.stored_so_far.load(), 40);
  // Newest first: the order of the portal's own list, without the three stored.
  std::vector<std::string> expected;
  // Listed afresh, because invoices has been shuffled and the indexes 2, 5 and 30 no longer point
  // to the stored ones there.
  const InvoiceList listed = office.rows(40);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (i != 2 && i != 5 && i != 30) expected.push_back(listed[i]->shdon.value_or(""));
  }
  std::vector<std::string> asked;
  for (const auto& request : office.requests_to(INVOICE_DETAIL_ENDPOINT))
    asked.push_back(request.query_value("shdon").value_or("?"));
  QCOMPARE(asked, expected);

  // The product-line export afterwards asks the portal for nothing.
  office.portal.server().clear();
  const DetailBatch batch = run_on_loop<DetailBatch>(
      [&] { return office.service.get_details_for_all(invoices, InvoiceType::PURCHASE); });
  // All forty details come back although the portal is not asked once, so they were read from the
  // store.
  QCOMPARE(batch.first.size(), 40u);
  QCOMPARE(detail_request_count(office.portal.server()), 0u);
  // A second prefetch of the same rows has nothing to do.
  office.report.reset();
  const PrefetchReport again = office.run(invoices);
  QCOMPARE(again.fetched, 0);
  QCOMPARE(again.stored, 40);
  QCOMPARE(detail_request_count(office.portal.server()), 0u);
}

void TestDetailPrefetch::a_user_search_goes_first_and_the_prefetch_resumes_after() {
  // At 0.05 s a request, forty details take about two seconds, long enough for a search to fall in
  // the middle.
  const double interval = 0.05;
  Office office(interval);
  office.start(office.rows(40));
  // Waits until the prefetch is demonstrably running before the search competes with it.
  QTRY_VERIFY_WITH_TIMEOUT(office.stored_so_far.load() >= 3, 20000);

  const auto clicked = std::chrono::steady_clock::now();
  InvoiceSearchFilter filter = _MARCH_2026;
  const InvoiceList found = run_on_loop<InvoiceList>([&] { return office.service.search_all(filter); });
  const auto finished = std::chrono::steady_clock::now();
  QVERIFY(!found.empty());
  QVERIFY(!office.report.has_value());  // still under way, paused

  auto searches = office.requests_to(PURCHASE_SEARCH_ENDPOINT);
  // The search covers two endpoints, and the last request may belong to either, so both lists are
  // joined before the latest arrival is taken.
  for (auto& pos : office.requests_to(PURCHASE_SCO_SEARCH_ENDPOINT)) searches.push_back(std::move(pos));
  QVERIFY(!searches.empty());
  auto last_search = searches.front().arrived;
  for (const auto& search : searches) last_search = std::max(last_search, search.arrived);
  QVERIFY(last_search < finished);
  // At most one detail of the prefetch arrived from the click to the search's last request:
  // the one already in flight or at its turn, which may reach the portal after the search's
  // first request. None started while the search went on.
  int after_click = 0;
  // Each comparison adds 0 or 1, which counts the details that arrived strictly between the click
  // and the last search request.
  for (const auto& detail : office.requests_to(INVOICE_DETAIL_ENDPOINT))
    after_click += detail.arrived > clicked && detail.arrived < last_search;
  QVERIFY2(after_click <= 1, qPrintable(QString::number(after_click)));

  QTRY_VERIFY_WITH_TIMEOUT(office.report.has_value(), 30000);
  QCOMPARE(office.report->stored, 40);
  // As many requests as fetched details: the pause made the prefetch neither repeat nor lose one.
  QCOMPARE(detail_request_count(office.portal.server()), static_cast<std::size_t>(office.report->fetched));
}

void TestDetailPrefetch::stops_on_request_and_on_an_expired_session_without_signing_in() {
  {
    // Forty details at 0.02 s need at least most of a second, so cancelling after two leaves
    // plenty undone.
    Office office(0.02);
    office.start(office.rows(40));
    QTRY_VERIFY_WITH_TIMEOUT(office.stored_so_far.load() >= 2, 20000);
    office.stop.cancel();
    // Cancelling is a request, not an immediate end; the prefetch still delivers its report,
    // marked as stopped.
    QTRY_VERIFY_WITH_TIMEOUT(office.report.has_value(), 20000);
    QVERIFY(office.report->stopped);
    QVERIFY(office.report->stored < 40);
    // What was fetched is kept, and nothing more is asked after the stop.
    QCOMPARE(detail_request_count(office.portal.server()), static_cast<std::size_t>(office.report->fetched));
    const std::size_t requests = office.portal.server().requests().size();
    // 200 ms is ten times the interval, so a prefetch still running would have sent further
    // requests by then.
    QTest::qWait(200);
    QCOMPARE(office.portal.server().requests().size(), requests);
    // Asks the store itself, so the number in the report is checked against what was really kept.
    const int kept = run_on_loop<int>([&] { return office.service.count_stored(office.rows(40)); });
    QCOMPARE(kept, office.report->stored);
  }
  {
    Office office;
    // Taken after the constructor has signed in, so that a later sign-in by the prefetch would
    // raise the number.
    const std::size_t logins = office.portal.login_requests().size();
    office.data.expire_token_after(4);
    const PrefetchReport report = office.run(office.rows(40));
    // An expired session and a stop on request are told apart: here the first flag is set and the
    // second stays false. The four details fetched before the refusal remain stored.
    QVERIFY(report.session_expired);
    QVERIFY(!report.stopped);
    QCOMPARE(report.fetched, 4);
    QCOMPARE(report.stored, 4);
    // The one refused request ends it: no further detail, no sign-in.
    QCOMPARE(detail_request_count(office.portal.server()), 5u);
    QCOMPARE(office.portal.login_requests().size(), logins);
    QCOMPARE(office.portal.captcha_requests().size(), 1u);
  }
}

void TestDetailPrefetch::progress_line_is_written_the_vietnamese_way() {
  // Thousands are parted by a dot, so 1250 becomes 1.250, while numbers below a thousand such as
  // 420 stay as they are.
  QCOMPARE(QString::fromStdString(prefetch_progress_text(420, 1250)),
           QString("Đã tải trước 420/1.250 chi tiết"));
  QCOMPARE(QString::fromStdString(prefetch_progress_text(0, 7)), QString("Đã tải trước 0/7 chi tiết"));
}

QTEST_MAIN(TestDetailPrefetch)
#include "tst_detail_prefetch.moc"
