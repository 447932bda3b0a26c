// Two programs of one office, each with its sign-in, its company session and its search
// controller on its own handle of one office store (a real PostgreSQL server), against one
// fake portal: what one searched or fetched serves the other, the change line says whose
// search it compares with, and a clear on one stops the other's writes.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "app/ui/texts.h"
#include "app/workspace/search_controller.h"
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"
#include "support/signed_in_controller.h"
#include "support/store_backends.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

const std::string _COMPANY = "0101234567";
const InvoiceSearchFilter _AUGUST{"01/08/2026", "31/08/2026", std::nullopt, InvoiceType::PURCHASE};
const SearchChoice _AUGUST_CHOICE{InvoiceType::PURCHASE, *read_date("01/08/2026"), *read_date("31/08/2026")};

// One program on one PC.
struct Program {
  std::unique_ptr<SessionManager> manager;
  std::shared_ptr<CompanySession> company;
  std::unique_ptr<SearchController> controller;

  Program(FakePortal& portal, std::shared_ptr<StoreBackend> office)
      : manager(std::make_unique<SessionManager>(portal.make_client(5.0))) {
    sign_in_to_fake_portal(portal, *manager, _COMPANY);
    company = std::make_shared<CompanySession>(*manager, std::move(office));
    company->signed_in(QString::fromStdString(_COMPANY));
    controller = std::make_unique<SearchController>(company);
  }

  InvoiceList search() {
    QSignalSpy searched(controller.get(), &SearchController::searched);
    QSignalSpy compared(controller.get(), &SearchController::compared);
    controller->search(_AUGUST, _AUGUST_CHOICE);
    if (!QTest::qWaitFor([&] { return compared.size() == 1 && !controller->busy(); }, 30000)) return {};
    last_changes = compared.front().front().value<SearchChanges>();
    return searched.front().front().value<InvoiceList>();
  }
  SearchChanges last_changes;
};

}  // namespace

class TestOfficeTwoPcs : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void two_programs_share_searches_details_and_clears();

 private:
  StoreBackends backends_;
};

void TestOfficeTwoPcs::initTestCase() {
  QVERIFY2(backends_.server().running(), qPrintable(backends_.server().failure()));
}

void TestOfficeTwoPcs::two_programs_share_searches_details_and_clears() {
  FakePortal portal;
  FakeInvoiceData data(august_purchases(50, 10));
  data.install(portal.server());
  QTemporaryDir dir;
  Program anna(portal, backends_.fresh(OFFICE_BACKEND, {}, "anna"));
  Program chi(portal, backends_.another(OFFICE_BACKEND, {}, "chi"));

  // Anna searches first; Chi's search of the same days compares with hers and says so.
  const InvoiceList rows = anna.search();
  QCOMPARE(rows.size(), std::size_t{60});
  QVERIFY(anna.last_changes.first());
  data.patch_list_record(InvoiceType::PURCHASE, false, 2, {{"tthai", 3}});
  const InvoiceList chis_rows = chi.search();
  QCOMPARE(chis_rows.size(), rows.size());
  QCOMPARE(chi.last_changes.previous_searched_by, std::vector<std::string>{"anna"});
  QCOMPARE(chi.last_changes.changed_count, 1);
  const QString line = change_summary_text(chi.last_changes);
  QVERIFY2(line.startsWith("So với lần tra cứu trước của anna lúc "), qPrintable(line));

  // Both export the product lines at once: each detail is asked of the portal about once in
  // all, and both workbooks are written whole.
  portal.server().clear();
  data.set_answer_delay(0.01);
  QSignalSpy annas_written(anna.controller.get(), &SearchController::detail_written);
  QSignalSpy chis_written(chi.controller.get(), &SearchController::detail_written);
  anna.controller->export_detail(rows, InvoiceType::PURCHASE, dir.filePath("anna.xlsx").toStdString());
  chi.controller->export_detail(chis_rows, InvoiceType::PURCHASE, dir.filePath("chi.xlsx").toStdString());
  QTRY_COMPARE_WITH_TIMEOUT(annas_written.size() + chis_written.size(), 2, 60000);
  QVERIFY(QFile::exists(dir.filePath("anna.xlsx")) && QFile::exists(dir.filePath("chi.xlsx")));
  const auto asked = detail_requests_by_invoice(portal.server());
  QCOMPARE(asked.size(), rows.size());
  QVERIFY(std::all_of(asked.begin(), asked.end(), [](const auto& entry) { return entry.second == 1; }));
  QCOMPARE(backends_.superuser_sql("SELECT count(*) FROM invoice_details"), QString("60"));

  // Anna clears the company while Chi's export of the same rows runs: Chi's program writes
  // nothing back after the clear, and its workbook is still written.
  QSignalSpy cleared(anna.controller.get(), &SearchController::store_cleared);
  anna.controller->clear_store();
  QTRY_COMPARE_WITH_TIMEOUT(cleared.size(), 1, 20000);
  QCOMPARE(backends_.superuser_sql("SELECT count(*) FROM invoice_details"), QString("0"));
  portal.server().clear();
  data.set_answer_delay(0.05);
  chi.controller->export_detail(chis_rows, InvoiceType::PURCHASE, dir.filePath("chi-2.xlsx").toStdString());
  // Some details of Chi's first write batch stored, the rest still to come.
  QTRY_VERIFY_WITH_TIMEOUT(backends_.superuser_sql("SELECT count(*) FROM invoice_details").toInt() > 0,
                           30000);
  QCOMPARE(chis_written.size(), 1);
  anna.controller->clear_store();
  QTRY_COMPARE_WITH_TIMEOUT(cleared.size(), 2, 20000);
  QVERIFY2(chis_written.size() == 1, "the clear came after Chi's export ended: the test proves nothing");
  QTRY_COMPARE_WITH_TIMEOUT(chis_written.size(), 2, 60000);
  QVERIFY(QFile::exists(dir.filePath("chi-2.xlsx")));
  using Written = std::pair<std::string, int>;  // the workbook's path, the rows skipped
  QCOMPARE(chis_written.back().front().value<Written>().second, 0);
  QCOMPARE(backends_.superuser_sql("SELECT count(*) FROM invoice_details"), QString("0"));
  // The remembered searches went with the clear too.
  QCOMPARE(backends_.superuser_sql("SELECT count(*) FROM remembered_searches"), QString("0"));
}

QTEST_GUILESS_MAIN(TestOfficeTwoPcs)
#include "tst_office_two_pcs.moc"
