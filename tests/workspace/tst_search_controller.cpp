// The search window's work without its window: a fake portal with a month of purchases, a
// store of remembered searches in a temporary folder, and the controller's typed outcomes.
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include "support/signed_in_controller.h"
#include "support/test_helpers.h"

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
  void a_long_search_compares_each_month_with_its_own_days();
  void a_store_that_cannot_be_written_leaves_the_rows_without_marks();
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

// July has no invoice, August one that changed: July's days are searched for the first time,
// August's are compared with the August search.
void TestSearchController::a_long_search_compares_each_month_with_its_own_days() {
  Setup setup;
  SearchController& controller = *setup.controller;
  std::vector<SearchChanges> compared;
  connect(&controller, &SearchController::compared, this,
          [&](const SearchChanges& changes) { compared.push_back(changes); });
  setup.search_august();
  QCOMPARE(compared.size(), 1u);
  QVERIFY(compared.back().first());
  setup.data.patch_list_record(InvoiceType::PURCHASE, true, 1, {{"tgtthue", 4321}});
  LogTail log;
  controller.search({"15/07/2026", "31/08/2026", std::nullopt, InvoiceType::PURCHASE},
                    {InvoiceType::PURCHASE, *read_date("15/07/2026"), *read_date("31/08/2026")});
  QTRY_COMPARE_WITH_TIMEOUT(compared.size(), 2u, 20000);
  QVERIFY(!log.lines_containing("(month 2 of 2, mtt=True)").empty());  // searched month by month
  const SearchChanges& changes = compared.back();
  QVERIFY(changes.compared && !changes.first());
  QCOMPARE(changes.new_count, 0);
  QCOMPARE(changes.changed_count, 1);
  QVERIFY(changes.vanished.empty());
  QCOMPARE(changes.uncovered_days, 17);
  std::vector<InvoiceChange> marks;
  for (const RowNotes& notes : controller.result().notes())
    if (notes.change.kind != ChangeKind::NONE) marks.push_back(notes.change);
  QCOMPARE(marks.size(), 1u);
  QCOMPARE(marks.front().kind, ChangeKind::CHANGED);
  QCOMPARE(marks.front().fields.size(), 1u);
}

// The memory of searches cannot write its journal: the rows are shown without marks, and
// the log says why.
void TestSearchController::a_store_that_cannot_be_written_leaves_the_rows_without_marks() {
  Setup setup;
  SearchController& controller = *setup.controller;
  std::vector<SearchChanges> compared;
  connect(&controller, &SearchController::compared, this,
          [&](const SearchChanges& changes) { compared.push_back(changes); });
  QSignalSpy compare_failed(&controller, &SearchController::compare_failed);
  setup.search_august();
  QCOMPARE(compared.size(), 1u);
  QVERIFY(compared.back().first());
  setup.data.drop_record(InvoiceType::PURCHASE, false, 0);
  QVERIFY(QDir().mkpath(setup.store_path() + "-wal"));  // SQLite cannot write its write-ahead log
  LogTail log;
  setup.search_august();
  QCOMPARE(controller.result().rows().size(), 24u);
  // Told that nothing could be compared, or that the comparison failed: never marks.
  QCOMPARE(static_cast<int>(compared.size()) - 1 + static_cast<int>(compare_failed.size()), 1);
  if (compared.size() == 2) QVERIFY(!compared.back().compared);
  for (const RowNotes& notes : controller.result().notes()) QCOMPARE(notes.change, InvoiceChange{});
  QVERIFY(controller.result().vanished().empty());
  QVERIFY2(!log.lines_containing("Remembered results could not remember a search in").empty(),
           log.text().c_str());
}

QTEST_GUILESS_MAIN(TestSearchController)
#include "tst_search_controller.moc"
