// Every kind of work of the search window without its window, against the fake portal and
// the fake status service: what a running job holds back, that a late outcome of rows no
// longer shown changes nothing, what a stop leaves, and what the PDF batch writes.
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "app/exporters/invoice_pdf.h"
#include "app/ui/texts.h"
#include "support/signed_in_controller.h"
#include "support/xlsx_reader.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

const QString _OTHER_COMPANY = "0319876543";

// The requests that arrived after `moment`.
int arrived_after(const std::vector<RecordedRequest>& requests,
                  std::chrono::steady_clock::time_point moment) {
  return static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                        [&](const auto& request) { return request.arrived > moment; }));
}

std::vector<std::size_t> places_up_to(std::size_t count) {
  std::vector<std::size_t> places(count);
  for (std::size_t i = 0; i < count; ++i) places[i] = i;
  return places;
}

// The portal's list records of `rows`, with their source and place, to script their details.
struct ListedRow {
  bool mtt;
  std::size_t index;
  nlohmann::ordered_json record;
};
std::vector<ListedRow> listed(const FakeInvoiceData& data, const InvoiceList& rows) {
  std::vector<ListedRow> found;
  for (const auto& row : rows) {
    const auto records = data.list_records(InvoiceType::PURCHASE, row->is_mtt);
    for (std::size_t i = 0; i < records.size(); ++i) {
      const Invoice listed = Invoice::from_json(records[i]);
      if (listed.nbmst == row->nbmst && listed.khmshdon == row->khmshdon && listed.khhdon == row->khhdon &&
          listed.shdon == row->shdon)
        found.push_back({row->is_mtt, i, records[i]});
    }
  }
  return found;
}

}  // namespace

class TestSearchJobs : public QObject {
  Q_OBJECT
 private slots:
  void a_running_job_holds_the_switch_and_the_clear_and_its_late_outcome_stays_out_data();
  void a_running_job_holds_the_switch_and_the_clear_and_its_late_outcome_stays_out();
  void a_stopped_job_asks_no_more_and_changes_nothing_data();
  void a_stopped_job_asks_no_more_and_changes_nothing();
  void thirty_marked_rows_with_two_failing_give_twenty_eight_files();
  void a_repeat_detail_export_asks_only_for_what_the_store_lacks();
  void a_batch_cut_by_an_expired_session_completes_after_signing_in_again_data();
  void a_batch_cut_by_an_expired_session_completes_after_signing_in_again();
};

void TestSearchJobs::a_running_job_holds_the_switch_and_the_clear_and_its_late_outcome_stays_out_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("meanwhile");  // what takes the job's rows away while it runs
  for (const char* kind : {"search", "compare", "list", "detail", "pdf", "check", "clear"})
    QTest::addRow("%s, another company", kind) << kind << "another company";
  // The jobs that may still run when a new search has ended.
  for (const char* kind : {"detail", "pdf", "check"})
    QTest::addRow("%s, a new search", kind) << kind << "a new search";
}

// Another company's session would serve this company's requests, and the clear would lose
// what the job is storing: while any job runs, the set is busy (which holds the company
// switch) and the clear starts nothing. The outcome of a job whose rows are no longer
// shown never reaches the rows and notes shown.
void TestSearchJobs::a_running_job_holds_the_switch_and_the_clear_and_its_late_outcome_stays_out() {
  QFETCH(QString, kind);
  QFETCH(QString, meanwhile);
  SignedInController setup({.store = true, .remember = kind == "compare"});
  SearchController& controller = *setup.controller;
  QTemporaryDir folder;
  if (kind != "search") setup.search_august();
  const std::vector<std::size_t> two = places_up_to(2);
  const InvoiceList two_rows = controller.result().rows_at(two);
  if (meanwhile == "a new search") {
    // Their details and lookups are slow; the new search is not.
    for (const ListedRow& row : listed(setup.data, two_rows)) {
      FakeResponse slow =
          FakeResponse::json(setup.data.detail_record(InvoiceType::PURCHASE, row.mtt, row.index).dump());
      slow.delay_seconds = 2.0;
      setup.data.override_detail(row.record, slow);
    }
  } else {
    setup.data.set_answer_delay(0.2);
  }
  for (const auto& row : two_rows) setup.status.add_taxpayer(row->nbmst.value(), "NNT ngừng hoạt động");
  setup.status.set_delay(1.0);

  const std::map<QString, Job*> jobs{
      {"search", &controller.search_job()}, {"compare", &controller.compare_job()},
      {"list", &controller.list_job()},     {"detail", &controller.detail_job()},
      {"pdf", &controller.pdf_job()},       {"check", &controller.check_job()},
      {"clear", &controller.clear_job()}};
  Job& job = *jobs.at(kind);
  QSignalSpy ended(&job, &Job::ended);
  QSignalSpy clears(&controller.clear_job(), &Job::started);
  QSignalSpy searched(&controller, &SearchController::searched);
  QSignalSpy notes_changed(&controller, &SearchController::notes_changed);
  QSignalSpy compared(&controller, &SearchController::compared);
  QSignalSpy compare_failed(&controller, &SearchController::compare_failed);
  // What held while it ran, looked at as it started.
  bool busy = false;
  std::vector<Job*> running;
  qsizetype searched_then = -1;
  qsizetype notes_changed_then = -1;
  qsizetype compared_then = -1;
  connect(&job, &Job::running_changed, this, [&](bool now) {
    if (!now || !running.empty()) return;
    busy = controller.busy();
    running = controller.jobs().running();
    controller.clear_store();  // held: starts nothing
    searched_then = searched.size();
    notes_changed_then = notes_changed.size();
    compared_then = compared.size() + compare_failed.size();
    if (meanwhile == "another company") setup.company->signed_in(_OTHER_COMPANY);
  });

  if (kind == "search" || kind == "compare") {
    controller.search(AUGUST, AUGUST_CHOICE);
  } else if (kind == "list") {
    controller.export_list(two_rows, AUGUST_CHOICE, folder.filePath("danh-sach.xlsx").toStdString());
  } else if (kind == "detail") {
    controller.export_detail(two_rows, InvoiceType::PURCHASE, folder.filePath("chi-tiet.xlsx").toStdString());
  } else if (kind == "pdf") {
    controller.write_pdfs(two, folder.path().toStdString());
  } else if (kind == "check") {
    controller.check(controller.check_batch(two), two);
  } else {
    controller.clear_store();
  }
  QTRY_VERIFY_WITH_TIMEOUT(!running.empty(), 20000);
  QVERIFY(busy);
  QCOMPARE(running, std::vector<Job*>{&job});
  QCOMPARE(clears.size(), kind == "clear" ? 1 : 0);

  InvoiceList shown;
  RowNotesList notes;
  if (meanwhile == "a new search") {
    const int before = static_cast<int>(searched.size());
    controller.search(AUGUST, AUGUST_CHOICE);
    QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(searched.size()), before + 1, 20000);
    QVERIFY2(job.running(), "the job must end after the new search");
    shown = controller.result().rows();
    notes = controller.result().notes();
    QVERIFY(shown.front() != two_rows.front());
  }
  QTRY_VERIFY_WITH_TIMEOUT(!controller.busy(), 30000);
  QCOMPARE(ended.size(), 1);  // the outcome did come back
  QCOMPARE(clears.size(), kind == "clear" ? 1 : 0);
  if (meanwhile == "another company") {
    // Nothing of the first company's is shown under the second.
    QVERIFY(!controller.result().choice());
    QVERIFY(controller.result().rows().empty());
    QVERIFY(controller.result().notes().empty());
    QVERIFY(controller.result().vanished().empty());
    QCOMPARE(searched.size(), searched_then);
    QCOMPARE(notes_changed.size(), notes_changed_then);
    QCOMPARE(compared.size() + compare_failed.size(), compared_then);
  } else {
    QCOMPARE(controller.result().rows(), shown);
    QCOMPARE(controller.result().notes(), notes);
  }
  // Once it ended, the clear is offered again.
  controller.clear_store();
  QCOMPARE(clears.size(), kind == "clear" ? 2 : 1);
  QTRY_VERIFY_WITH_TIMEOUT(!controller.busy(), 20000);
}

void TestSearchJobs::a_stopped_job_asks_no_more_and_changes_nothing_data() {
  QTest::addColumn<QString>("kind");
  QTest::newRow("search") << "search";
  QTest::newRow("check") << "check";
  QTest::newRow("pdf") << "pdf";
  QTest::newRow("detail") << "detail";
}

// Stopped after its first request: at most the request already on its way arrives later,
// the rows and notes shown stay, and no file is written. What the detail export fetched
// before the stop is stored: run again, it asks the portal only for the rest.
void TestSearchJobs::a_stopped_job_asks_no_more_and_changes_nothing() {
  QFETCH(QString, kind);
  SignedInController setup({.regular = 26, .cash_register = 6, .store = true});
  SearchController& controller = *setup.controller;
  QTemporaryDir folder;
  const InvoiceList before = setup.search_august();
  QVERIFY(before.size() > 3);
  const RowNotesList notes_before = controller.result().notes();
  const std::size_t requests_before = setup.portal.server().requests().size();
  QSignalSpy cancelled(&controller, &SearchController::cancelled);
  QSignalSpy failed(&controller, &SearchController::search_failed);
  QSignalSpy check_failed(&controller, &SearchController::check_failed);
  std::optional<PdfBatchOutcome> pdfs;
  connect(&controller, &SearchController::pdfs_written, this,
          [&](const PdfBatchOutcome& outcome) { pdfs = outcome; });
  bool checked = false;
  connect(&controller, &SearchController::checked, this, [&] { checked = true; });

  // The requests of the job and the ones it may make at most.
  std::function<std::vector<RecordedRequest>()> requests;
  std::size_t most = 0;
  Job* job = nullptr;
  if (kind == "search") {
    // A range of three months on a slow portal: many pages, stopped after the first.
    setup.data.set_answer_delay(0.2);
    controller.search({"01/06/2026", "31/08/2026", std::nullopt, InvoiceType::PURCHASE},
                      {InvoiceType::PURCHASE, *read_date("01/06/2026"), *read_date("31/08/2026")});
    requests = [&] {
      auto all = setup.portal.server().requests();
      return std::vector<RecordedRequest>(all.begin() + static_cast<std::ptrdiff_t>(requests_before),
                                          all.end());
    };
    most = 4;
    job = &controller.search_job();
  } else if (kind == "check") {
    setup.status.set_delay(0.2);
    const std::vector<std::size_t> every = places_up_to(before.size());
    MstCheckBatch batch = controller.check_batch(every);
    most = static_cast<std::size_t>(MstCheckBatch::of(before, InvoiceType::PURCHASE).distinct_codes());
    QCOMPARE(static_cast<std::size_t>(batch.distinct_codes()), most);
    controller.check(std::move(batch), every);
    requests = [&] { return setup.status.requests(); };
    job = &controller.check_job();
  } else {
    setup.data.set_answer_delay(0.3);
    if (kind == "pdf") {
      controller.write_pdfs(places_up_to(before.size()), folder.path().toStdString());
    } else {
      controller.export_detail(before, InvoiceType::PURCHASE, folder.filePath("chi-tiet.xlsx").toStdString());
    }
    requests = [&] {
      std::vector<RecordedRequest> details;
      for (const auto& request : setup.portal.server().requests())
        if (request.path == INVOICE_DETAIL_ENDPOINT || request.path == INVOICE_SCO_DETAIL_ENDPOINT)
          details.push_back(request);
      return details;
    };
    most = before.size();
    job = kind == "pdf" ? &controller.pdf_job() : &controller.detail_job();
  }
  QTRY_VERIFY_WITH_TIMEOUT(!requests().empty(), 20000);
  job->cancel();
  const auto cancelled_at = std::chrono::steady_clock::now();
  QTRY_VERIFY_WITH_TIMEOUT(!controller.busy(), 30000);
  QVERIFY2(arrived_after(requests(), cancelled_at) <= 1, "at most the request already on its way");
  QVERIFY(requests().size() < most);
  QCOMPARE(controller.result().rows(), before);
  QCOMPARE(controller.result().notes(), notes_before);
  for (const RowNotes& notes : controller.result().notes()) QCOMPARE(notes.check, CheckNote{});
  QVERIFY(failed.empty() && check_failed.empty());
  QVERIFY(!checked);
  if (kind == "pdf") {
    // The batch's own account: nothing written, the rest left out.
    QVERIFY(cancelled.empty());
    QVERIFY(pdfs);
    QCOMPARE(pdfs->written, 0);
    QCOMPARE(pdfs->written + pdfs->skipped + pdfs->remaining, static_cast<int>(before.size()));
    QVERIFY(pdfs->remaining > 0);
    QCOMPARE(QString::fromStdString(pdfs->folder), folder.path());
  } else {
    QCOMPARE(cancelled.size(), 1);
    QCOMPARE(cancelled.front().front().value<Job*>(), job);
  }
  QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
  if (kind != "detail") return;

  setup.data.set_answer_delay(0);
  QSignalSpy written(&controller, &SearchController::detail_written);
  controller.export_detail(before, InvoiceType::PURCHASE, folder.filePath("chi-tiet.xlsx").toStdString());
  QTRY_VERIFY_WITH_TIMEOUT(!controller.busy(), 30000);
  QCOMPARE(written.size(), 1);
  QCOMPARE(requests().size(), before.size());
  QCOMPARE(QDir(folder.path()).entryList({"*.xlsx"}, QDir::Files), QStringList{"chi-tiet.xlsx"});
}

// Details fetched once are stored: a later export of more rows fetches only the new ones and
// says how many were stored; after the clear every row is fetched again.
void TestSearchJobs::a_repeat_detail_export_asks_only_for_what_the_store_lacks() {
  SignedInController setup({.store = true});
  SearchController& controller = *setup.controller;
  QVERIFY(setup.search_august().size() > 7);
  setup.portal.server().clear();
  QTemporaryDir folder;
  std::vector<std::pair<int, int>> stored;
  connect(&controller, &SearchController::details_stored, this,
          [&](int done, int total) { stored.emplace_back(done, total); });
  std::vector<std::pair<std::string, int>> written;
  connect(&controller, &SearchController::detail_written, this,
          [&](const std::pair<std::string, int>& outcome) { written.push_back(outcome); });
  std::optional<std::pair<int, int>> cleared;
  connect(&controller, &SearchController::store_cleared, this,
          [&](std::pair<int, int> removed) { cleared = removed; });
  auto export_rows = [&](const std::vector<std::size_t>& places, const QString& name) {
    controller.export_detail(controller.result().rows_at(places), InvoiceType::PURCHASE,
                             folder.filePath(name).toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(!controller.busy(), 30000);
  };

  export_rows({1, 3, 4}, "ba.xlsx");
  QCOMPARE(detail_request_count(setup.portal.server()), 3u);
  // Two more rows: only they are fetched, and the export says the rest were stored.
  export_rows({1, 3, 4, 6, 7}, "nam.xlsx");
  QCOMPARE(detail_request_count(setup.portal.server()), 5u);
  QCOMPARE(stored.back(), std::make_pair(3, 5));
  QCOMPARE(written.size(), 2u);
  QCOMPARE(written.back(), std::make_pair(folder.filePath("nam.xlsx").toStdString(), 0));
  const XlsxWorkbook book(folder.filePath("nam.xlsx"));
  QVERIFY(book.sheet("Invoices").cell("A3").type != XlsxCell::Type::Blank);

  // Cleared: the next export fetches every row again.
  controller.clear_store();
  QTRY_VERIFY_WITH_TIMEOUT(cleared.has_value(), 20000);
  QCOMPARE(cleared->first, 5);
  export_rows({1, 3, 4, 6, 7}, "lai.xlsx");
  QCOMPARE(detail_request_count(setup.portal.server()), 10u);
}

void TestSearchJobs::thirty_marked_rows_with_two_failing_give_twenty_eight_files() {
  SignedInController setup({.regular = 26, .cash_register = 6});
  SearchController& controller = *setup.controller;
  QCOMPARE(setup.search_august().size(), 32u);
  setup.portal.server().clear();
  const std::vector<std::size_t> thirty = places_up_to(30);
  const InvoiceList marked = controller.result().rows_at(thirty);
  QCOMPARE(marked.size(), 30u);
  // Two of the marked rows cannot be fetched.
  for (const ListedRow& row : listed(setup.data, {marked[4], marked[17]}))
    setup.data.override_detail(row.record, FakeResponse::json("{}", 403));
  QTemporaryDir folder;
  std::optional<PdfBatchOutcome> outcome;
  connect(&controller, &SearchController::pdfs_written, this,
          [&](const PdfBatchOutcome& done) { outcome = done; });
  QSignalSpy failed(&controller, &SearchController::pdfs_failed);
  controller.write_pdfs(thirty, folder.path().toStdString());
  QVERIFY(controller.pdf_job().running());
  QTRY_VERIFY_WITH_TIMEOUT(!controller.busy(), 60000);
  QCOMPARE(failed.size(), 0);
  QVERIFY(outcome);
  QCOMPARE(outcome->written, 28);
  QCOMPARE(outcome->skipped, 2);
  QCOMPARE(outcome->remaining, 0);
  QCOMPARE(QString::fromStdString(outcome->folder), folder.path());
  QStringList expected;
  for (std::size_t i = 0; i < marked.size(); ++i) {
    if (i != 4 && i != 17) expected << QString::fromStdString(invoice_pdf_filename(*marked[i]));
  }
  expected.sort();
  // Every file complete, under its own name; no temporary file left behind.
  QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
  QCOMPARE(detail_request_count(setup.portal.server()), 30u);
}

void TestSearchJobs::a_batch_cut_by_an_expired_session_completes_after_signing_in_again_data() {
  QTest::addColumn<QString>("kind");
  QTest::newRow("product-line export") << "detail";
  QTest::newRow("PDF files") << "pdf";
}

// The portal stops accepting the session after ten details: nothing short of rows is
// written, the ten are stored, and the retry offered, once signed in again, asks only for
// the other twenty.
void TestSearchJobs::a_batch_cut_by_an_expired_session_completes_after_signing_in_again() {
  QFETCH(QString, kind);
  SignedInController setup({.regular = 24, .cash_register = 6, .store = true});
  SearchController& controller = *setup.controller;
  const InvoiceList rows = setup.search_august();
  QCOMPARE(rows.size(), 30u);
  setup.data.expire_each_token_after(10);  // the search's token is new: ten details
  setup.sign_in_again();
  setup.portal.server().clear();
  QTemporaryDir folder;
  const QString workbook = folder.filePath("chi-tiet.xlsx");
  QSignalSpy expired(&controller, &SearchController::session_expired);
  QSignalSpy failed(&controller, &SearchController::detail_failed);
  QSignalSpy pdfs_failed(&controller, &SearchController::pdfs_failed);
  std::optional<std::pair<std::string, int>> detail;
  connect(&controller, &SearchController::detail_written, this,
          [&](const std::pair<std::string, int>& outcome) { detail = outcome; });
  std::optional<PdfBatchOutcome> pdfs;
  connect(&controller, &SearchController::pdfs_written, this,
          [&](const PdfBatchOutcome& outcome) { pdfs = outcome; });
  Job& job = kind == "pdf" ? controller.pdf_job() : controller.detail_job();
  if (kind == "pdf") {
    controller.write_pdfs(places_up_to(rows.size()), folder.path().toStdString());
  } else {
    controller.export_detail(rows, InvoiceType::PURCHASE, workbook.toStdString());
  }
  QTRY_COMPARE_WITH_TIMEOUT(expired.size(), 1, 30000);
  QTRY_VERIFY(!controller.busy());
  QVERIFY(failed.empty() && pdfs_failed.empty());
  QCOMPARE(expired.front().at(0).value<Job*>(), &job);
  // What is missing travels as facts; the window words them.
  const QString text = failure_text(expired.front().at(1).value<TaskFailure>());
  QVERIFY2(text.startsWith(
               "Phiên đăng nhập đã hết hạn khi đang tải chi tiết: còn thiếu chi tiết của 20/30 hóa đơn"),
           qPrintable(text));
  QVERIFY2(text.contains("10 chi tiết vừa tải đã được lưu trên máy."), qPrintable(text));
  // Nothing short of rows: no workbook, no PDF.
  QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});

  setup.data.expire_each_token_after(1000);  // the new session lasts
  setup.sign_in_again();
  setup.portal.server().clear();
  expired.front().at(2).value<std::function<void()>>()();
  QTRY_VERIFY_WITH_TIMEOUT(detail || pdfs, 30000);
  QTRY_VERIFY(!controller.busy());
  QCOMPARE(detail_request_count(setup.portal.server()), 20u);
  if (kind == "pdf") {
    QCOMPARE(pdfs->written, 30);
    QCOMPARE(QDir(folder.path()).entryList({"*.pdf"}, QDir::Files).size(), 30);
    return;
  }
  QCOMPARE(detail, std::optional(std::make_pair(workbook.toStdString(), 0)));
  const QStringList numbers = XlsxWorkbook(workbook).sheet("Invoices").column(2, "Số hóa đơn");
  QSet<QString> expected;
  for (const auto& row : rows) expected << QString::fromStdString(row->shdon.value_or(""));
  QCOMPARE(QSet<QString>(numbers.begin(), numbers.end()), expected);
}

QTEST_MAIN(TestSearchJobs)
#include "tst_search_jobs.moc"
