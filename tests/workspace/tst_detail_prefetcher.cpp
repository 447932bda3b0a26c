// Details fetched ahead after a search, against a fake portal and a real store in a temporary
// folder: what it fetches, what stops it, and that the exports after it ask the portal for
// nothing.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <numeric>

#include "app/workspace/search_controller.h"
#include "support/signed_in_controller.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

const int _ROWS = 25;
// A company with a store of details, on a portal paced at `interval` between requests.
struct Setup : SignedInController {
  explicit Setup(double interval, bool prefetch = true)
      : SignedInController({.store = true,
                            .timeout = 5.0,
                            .pace = std::make_shared<RateLimiter>(interval, 3, std::vector{0.01}),
                            .status = false}) {
    controller->prefetcher().set_enabled(prefetch);
  }
  DetailPrefetcher& prefetcher() { return controller->prefetcher(); }
  std::size_t details() { return detail_request_count(portal.server()); }
  PrefetchReport report(const QSignalSpy& spy, int index) {
    return spy.at(index).front().value<PrefetchReport>();
  }
};

}  // namespace

class TestDetailPrefetcher : public QObject {
  Q_OBJECT
 private slots:
  void after_a_whole_search_the_exports_ask_the_portal_for_nothing();
  void what_takes_the_rows_away_stops_it_data();
  void what_takes_the_rows_away_stops_it();
  void off_or_on_an_expired_session_it_fetches_nothing_and_offers_no_sign_in();
};

void TestDetailPrefetcher::after_a_whole_search_the_exports_ask_the_portal_for_nothing() {
  Setup setup(0.002);
  QSignalSpy finished(&setup.prefetcher(), &DetailPrefetcher::finished);
  QSignalSpy progress(&setup.prefetcher(), &DetailPrefetcher::progress);
  QSignalSpy searched(setup.controller.get(), &SearchController::searched);
  setup.controller->search(AUGUST, AUGUST_CHOICE);
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
  const PrefetchReport report = setup.report(finished, 0);
  QCOMPARE(report.total, _ROWS);
  QCOMPARE(report.stored, _ROWS);
  QCOMPARE(report.fetched, _ROWS);
  QVERIFY(!report.stopped && !report.session_expired);
  QCOMPARE(setup.details(), std::size_t(_ROWS));  // each detail once
  QCOMPARE(progress.back(), (QList<QVariant>{_ROWS, _ROWS}));
  QVERIFY(!setup.prefetcher().running());
  QVERIFY(!setup.controller->busy());  // never a job of the set

  // The product-line export and the PDFs of every row: nothing asked of the portal.
  const InvoiceList rows = searched.front().front().value<InvoiceList>();
  setup.portal.server().clear();
  QSignalSpy written(setup.controller.get(), &SearchController::detail_written);
  setup.controller->export_detail(rows, InvoiceType::PURCHASE,
                                  setup.dir.filePath("lines.xlsx").toStdString());
  QTRY_COMPARE_WITH_TIMEOUT(written.size(), 1, 20000);
  using Written = std::pair<std::string, int>;
  QCOMPARE(written.front().front().value<Written>().second, 0);
  QSignalSpy pdfs(setup.controller.get(), &SearchController::pdfs_written);
  std::vector<std::size_t> every_row(rows.size());
  std::iota(every_row.begin(), every_row.end(), 0);
  setup.controller->write_pdfs(every_row, setup.dir.filePath("pdf").toStdString());
  QTRY_COMPARE_WITH_TIMEOUT(pdfs.size(), 1, 20000);
  QCOMPARE(pdfs.front().front().value<PdfBatchOutcome>().written, _ROWS);
  QCOMPARE(setup.portal.server().requests().size(), 0u);

  // The same search again: every detail is stored, none fetched.
  setup.controller->search(AUGUST, AUGUST_CHOICE);
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 20000);
  QCOMPARE(setup.report(finished, 1).fetched, 0);
  QCOMPARE(setup.report(finished, 1).stored, _ROWS);
  QCOMPARE(setup.details(), 0u);
}

void TestDetailPrefetcher::what_takes_the_rows_away_stops_it_data() {
  QTest::addColumn<QString>("what");
  QTest::newRow("a new search") << "search";
  QTest::newRow("another company") << "company";
  QTest::newRow("a clear") << "clear";
}

void TestDetailPrefetcher::what_takes_the_rows_away_stops_it() {
  QFETCH(QString, what);
  Setup setup(0.05);
  QSignalSpy finished(&setup.prefetcher(), &DetailPrefetcher::finished);
  QSignalSpy progress(&setup.prefetcher(), &DetailPrefetcher::progress);
  setup.controller->search(AUGUST, AUGUST_CHOICE);
  QTRY_VERIFY_WITH_TIMEOUT(progress.size() >= 3, 20000);  // the store read, then two details
  QVERIFY(setup.prefetcher().running());
  const std::size_t at_stop = setup.details();
  if (what == "search") setup.controller->search(AUGUST, AUGUST_CHOICE);
  if (what == "company") setup.company->signed_in("0319876543");
  if (what == "clear") setup.controller->clear_store();
  QTRY_VERIFY_WITH_TIMEOUT(finished.size() >= 1, 20000);
  const PrefetchReport report = setup.report(finished, 0);
  QVERIFY(report.stopped);
  QVERIFY(report.fetched < _ROWS);
  if (what != "search") {
    // At most the request in flight at the stop; nothing starts after it.
    QTest::qWait(300);
    QVERIFY(setup.details() <= at_stop + 1);
    QCOMPARE(finished.size(), 1);
  } else {
    // The new search's rows get their own run, which fetches the rest.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 20000);
    QCOMPARE(setup.report(finished, 1).stored, _ROWS);
    QCOMPARE(setup.details(), std::size_t(_ROWS));
  }
}

void TestDetailPrefetcher::off_or_on_an_expired_session_it_fetches_nothing_and_offers_no_sign_in() {
  Setup setup(0.002, false);
  QSignalSpy searched(setup.controller.get(), &SearchController::searched);
  QSignalSpy expired(setup.controller.get(), &SearchController::session_expired);
  QSignalSpy finished(&setup.prefetcher(), &DetailPrefetcher::finished);
  setup.controller->search(AUGUST, AUGUST_CHOICE);
  QTRY_COMPARE_WITH_TIMEOUT(searched.size(), 1, 20000);
  QTest::qWait(300);
  QCOMPARE(setup.details(), 0u);
  QCOMPARE(finished.size(), 0);

  // On: the portal stops accepting the session after three details.
  setup.prefetcher().set_enabled(true);
  setup.data.expire_token_after(3);
  setup.prefetcher().start(searched.front().front().value<InvoiceList>(), InvoiceType::PURCHASE);
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
  const PrefetchReport report = setup.report(finished, 0);
  QVERIFY(report.session_expired);
  QCOMPARE(report.fetched, 3);
  QCOMPARE(expired.size(), 0);
  QVERIFY(!setup.controller->recovery().offered());
}

QTEST_MAIN(TestDetailPrefetcher)
#include "tst_detail_prefetcher.moc"
