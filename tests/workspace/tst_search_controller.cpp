// The search window's work without its window: a fake portal with a month of purchases, a
// store of remembered searches in a temporary folder, and the controller's typed outcomes.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/workspace/search_controller.h"
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"
#include "support/fake_taxpayer_service.h"
#include "support/searched_window.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

const int _REGULAR = 20;
const int _CASH_REGISTER = 5;

const InvoiceSearchFilter _AUGUST{"01/08/2026", "31/08/2026", std::nullopt, InvoiceType::PURCHASE};
const SearchChoice _AUGUST_CHOICE{InvoiceType::PURCHASE, *read_date("01/08/2026"), *read_date("31/08/2026")};

// One signed-in company over the fake portal, its controller and its memory of searches.
struct Setup {
  FakePortal portal;
  FakeInvoiceData data{august_purchases(_REGULAR, _CASH_REGISTER)};
  QTemporaryDir dir;
  FakeTaxpayerService status;
  std::unique_ptr<SessionManager> manager;
  std::shared_ptr<CompanySession> company;
  std::unique_ptr<SearchController> controller;

  Setup() {
    data.install(portal.server());
    portal.issue_new_token_per_login();
    manager = std::make_unique<SessionManager>(portal.make_client(2.0));
    sign_in_to_fake_portal(portal, *manager, "0101234567");
    auto limiter = std::make_shared<RateLimiter>(0.001, XINVOICE_MAX_RETRY_COUNT, std::vector<double>{0.01});
    auto taxpayers = std::make_shared<TaxPayerService>(
        std::make_unique<XinvoiceClient>(status.base_url(), limiter, 30.0, "id", "key"));
    company = std::make_shared<CompanySession>(*manager, std::move(taxpayers), nullptr,
                                               std::make_shared<ResultMemory>(dir.filePath("store.sqlite")));
    company->signed_in("0101234567");
    controller = std::make_unique<SearchController>(company);
  }
};

}  // namespace

class TestSearchController : public QObject {
  Q_OBJECT
 private slots:
  void a_whole_search_becomes_the_result_and_is_compared();
  void a_short_search_is_shown_and_never_compared();
  void an_expired_session_offers_the_same_search_again();
  void another_company_drops_a_comparison_still_under_way();
  void a_check_lands_only_on_the_rows_it_was_made_for();
};

void TestSearchController::a_whole_search_becomes_the_result_and_is_compared() {
  Setup setup;
  SearchController& controller = *setup.controller;
  QSignalSpy searched(&controller, &SearchController::searched);
  QSignalSpy compared(&controller, &SearchController::compared);
  controller.search(_AUGUST, _AUGUST_CHOICE);
  QTRY_COMPARE_WITH_TIMEOUT(compared.size(), 1, 20000);
  QCOMPARE(searched.size(), 1);
  const auto rows = searched.front().front().value<InvoiceList>();
  QCOMPARE(static_cast<int>(rows.size()), _REGULAR + _CASH_REGISTER);
  QCOMPARE(controller.result().choice(), std::optional(_AUGUST_CHOICE));
  QVERIFY(compared.front().front().value<SearchChanges>().first());
  QVERIFY(!controller.busy());

  // The same days again, one invoice changed on the portal: the comparison marks it.
  setup.data.patch_list_record(InvoiceType::PURCHASE, false, 3, {{"tthai", 3}});
  const int generation = controller.result().generation();
  controller.search(_AUGUST, _AUGUST_CHOICE);
  QTRY_COMPARE_WITH_TIMEOUT(compared.size(), 2, 20000);
  QCOMPARE(controller.result().generation(), generation + 1);
  const auto changes = compared.back().front().value<SearchChanges>();
  QCOMPARE(changes.changed_count, 1);
  QCOMPARE(changes.new_count, 0);
  QVERIFY(controller.result().vanished().empty());
}

void TestSearchController::a_short_search_is_shown_and_never_compared() {
  Setup setup;
  setup.data.set_short_reads(FakeInvoiceData::ShortRead::EMPTY_LATER_PAGES);
  SearchController& controller = *setup.controller;
  QSignalSpy searched(&controller, &SearchController::searched);
  QSignalSpy short_search(&controller, &SearchController::search_short);
  QSignalSpy comparing(&controller, &SearchController::comparing);
  controller.search(_AUGUST, _AUGUST_CHOICE);
  QTRY_COMPARE_WITH_TIMEOUT(short_search.size(), 1, 20000);
  QCOMPARE(searched.size(), 1);
  QVERIFY(searched.front().front().value<InvoiceList>().size() <
          static_cast<std::size_t>(_REGULAR + _CASH_REGISTER));
  QTRY_VERIFY(!controller.busy());
  QCOMPARE(comparing.size(), 0);
  QVERIFY(!controller.compare_job().running());
}

void TestSearchController::an_expired_session_offers_the_same_search_again() {
  Setup setup;
  // Each token answers three requests: the month's three pages, then nothing more.
  setup.data.expire_each_token_after(3);
  SearchController& controller = *setup.controller;
  QSignalSpy searched(&controller, &SearchController::searched);
  QSignalSpy failed(&controller, &SearchController::search_failed);
  QSignalSpy expired(&controller, &SearchController::session_expired);
  controller.search(_AUGUST, _AUGUST_CHOICE);
  QTRY_COMPARE_WITH_TIMEOUT(searched.size(), 1, 20000);
  QTRY_VERIFY(!controller.busy());

  const SearchChoice july{InvoiceType::PURCHASE, *read_date("01/07/2026"), *read_date("31/07/2026")};
  controller.search({"01/07/2026", "31/07/2026", std::nullopt, InvoiceType::PURCHASE}, july);
  QTRY_COMPARE_WITH_TIMEOUT(expired.size(), 1, 20000);
  QCOMPARE(failed.size(), 0);
  QCOMPARE(expired.front().at(0).value<Job*>(), &controller.search_job());
  QCOMPARE(searched.size(), 1);
  QCOMPARE(controller.result().choice(), std::optional(_AUGUST_CHOICE));  // the rows shown stay

  // Signed in again, the retry runs the failed search as it was asked.
  sign_in_to_fake_portal(setup.portal, *setup.manager, "0101234567");
  expired.front().at(2).value<std::function<void()>>()();
  QTRY_COMPARE_WITH_TIMEOUT(searched.size(), 2, 20000);
  QCOMPARE(controller.result().choice(), std::optional(july));
}

void TestSearchController::another_company_drops_a_comparison_still_under_way() {
  Setup setup;
  SearchController& controller = *setup.controller;
  QSignalSpy compared(&controller, &SearchController::compared);
  QSignalSpy compare_failed(&controller, &SearchController::compare_failed);
  bool switched = false;
  // Another company signs in while the comparison runs.
  connect(&controller.compare_job(), &Job::started, this, [&] {
    setup.company->signed_in("0319876543");
    switched = true;
  });
  controller.search(_AUGUST, _AUGUST_CHOICE);
  QTRY_VERIFY_WITH_TIMEOUT(switched, 20000);
  QTRY_VERIFY_WITH_TIMEOUT(!controller.busy(), 20000);
  QCOMPARE(compared.size(), 0);
  QCOMPARE(compare_failed.size(), 0);
  QVERIFY(!controller.result().choice());
}

// The outcomes become the notes of the rows checked; a check whose
// rows were replaced by a new search before it ended leaves the new rows as they are.
void TestSearchController::a_check_lands_only_on_the_rows_it_was_made_for() {
  Setup setup;
  SearchController& controller = *setup.controller;
  QSignalSpy searched(&controller, &SearchController::searched);
  QSignalSpy checked(&controller, &SearchController::checked);
  QSignalSpy notes_changed(&controller, &SearchController::notes_changed);
  controller.search(_AUGUST, _AUGUST_CHOICE);
  QTRY_COMPARE_WITH_TIMEOUT(searched.size(), 1, 20000);
  QTRY_VERIFY_WITH_TIMEOUT(!controller.busy(), 20000);
  const InvoiceList rows = controller.result().rows();
  for (const auto& row : rows) setup.status.add_taxpayer(row->nbmst.value(), "NNT ngừng hoạt động");
  const std::vector<std::size_t> first_two{0, 1};

  controller.check(controller.check_batch(first_two), first_two);
  QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 1, 20000);
  QCOMPARE(notes_changed.size(), 2);  // the comparison's, then the check's
  const RowNotesList& notes = controller.result().notes();
  for (const std::size_t place : first_two) QCOMPARE(notes[place].check.risky, std::optional(true));
  for (std::size_t place = 2; place < notes.size(); ++place) QCOMPARE(notes[place].check, CheckNote{});

  // A slow check, and a new search that ends before it.
  setup.status.set_delay(5.0);
  const std::vector<std::size_t> next_two{2, 3};
  controller.check(controller.check_batch(next_two), next_two);
  controller.search(_AUGUST, _AUGUST_CHOICE);
  QTRY_COMPARE_WITH_TIMEOUT(searched.size(), 2, 20000);
  QVERIFY(controller.check_job().running());
  QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 2, 30000);
  for (const RowNotes& row : controller.result().notes()) QCOMPARE(row.check, CheckNote{});
}

QTEST_GUILESS_MAIN(TestSearchController)
#include "tst_search_controller.moc"
