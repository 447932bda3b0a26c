// The search window's work without its window: a fake portal with a month of purchases, a
// store of remembered searches in a temporary folder, and the controller's typed outcomes.
#include <QSignalSpy>
#include <QTest>

#include "support/signed_in_controller.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

const int _REGULAR = 20;
const int _CASH_REGISTER = 5;

// One signed-in company over the fake portal, its controller and its memory of searches.
struct Setup : SignedInController {
  Setup() : SignedInController({.regular = _REGULAR, .cash_register = _CASH_REGISTER, .remember = true}) {}
};

}  // namespace

class TestSearchController : public QObject {
  Q_OBJECT
 private slots:
  void a_whole_search_becomes_the_result_and_is_compared();
  void a_short_search_is_shown_and_never_compared();
  void an_expired_session_offers_the_same_search_again();
  void a_check_lands_only_on_the_rows_it_was_made_for();
};

void TestSearchController::a_whole_search_becomes_the_result_and_is_compared() {
  Setup setup;
  SearchController& controller = *setup.controller;
  QSignalSpy searched(&controller, &SearchController::searched);
  QSignalSpy compared(&controller, &SearchController::compared);
  controller.search(AUGUST, AUGUST_CHOICE);
  QTRY_COMPARE_WITH_TIMEOUT(compared.size(), 1, 20000);
  QCOMPARE(searched.size(), 1);
  const auto rows = searched.front().front().value<InvoiceList>();
  QCOMPARE(static_cast<int>(rows.size()), _REGULAR + _CASH_REGISTER);
  QCOMPARE(controller.result().choice(), std::optional(AUGUST_CHOICE));
  QVERIFY(compared.front().front().value<SearchChanges>().first());
  QVERIFY(!controller.busy());

  // The same days again, one invoice changed on the portal: the comparison marks it.
  setup.data.patch_list_record(InvoiceType::PURCHASE, false, 3, {{"tthai", 3}});
  const int generation = controller.result().generation();
  controller.search(AUGUST, AUGUST_CHOICE);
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
  controller.search(AUGUST, AUGUST_CHOICE);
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
  controller.search(AUGUST, AUGUST_CHOICE);
  QTRY_COMPARE_WITH_TIMEOUT(searched.size(), 1, 20000);
  QTRY_VERIFY(!controller.busy());

  const SearchChoice july{InvoiceType::PURCHASE, *read_date("01/07/2026"), *read_date("31/07/2026")};
  controller.search({"01/07/2026", "31/07/2026", std::nullopt, InvoiceType::PURCHASE}, july);
  QTRY_COMPARE_WITH_TIMEOUT(expired.size(), 1, 20000);
  QCOMPARE(failed.size(), 0);
  QCOMPARE(expired.front().at(0).value<Job*>(), &controller.search_job());
  QCOMPARE(searched.size(), 1);
  QCOMPARE(controller.result().choice(), std::optional(AUGUST_CHOICE));  // the rows shown stay

  // Signed in again, the retry runs the failed search as it was asked.
  setup.sign_in_again();
  expired.front().at(2).value<std::function<void()>>()();
  QTRY_COMPARE_WITH_TIMEOUT(searched.size(), 2, 20000);
  QCOMPARE(controller.result().choice(), std::optional(july));
}

// The outcomes become the notes of the rows checked, and of no other row (a check whose rows
// were replaced before it ended is one of tst_search_jobs' late outcomes).
void TestSearchController::a_check_lands_only_on_the_rows_it_was_made_for() {
  Setup setup;
  SearchController& controller = *setup.controller;
  QSignalSpy searched(&controller, &SearchController::searched);
  QSignalSpy checked(&controller, &SearchController::checked);
  QSignalSpy notes_changed(&controller, &SearchController::notes_changed);
  controller.search(AUGUST, AUGUST_CHOICE);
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
}

QTEST_GUILESS_MAIN(TestSearchController)
#include "tst_search_controller.moc"
