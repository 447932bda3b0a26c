// A run for many companies end to end, each company on a fake portal of its own, the run's
// files in a temporary folder: one company runs through, one fails, one's session expires
// twice on the way; and a run stopped midway keeps what it wrote.
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/exporters/excel_exporter.h"
#include "app/workspace/company_run.h"
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"
#include "support/signed_in_controller.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

const int _ROWS = 22;
const Date _FROM = *read_date("01/08/2026");
const Date _TO = *read_date("31/08/2026");

// Each login gets a token of its own, so that an expired one can be replaced.
struct Portal : SeededPortal {
  explicit Portal(std::uint64_t seed) : SeededPortal(seed) { portal.issue_new_token_per_login(); }
};

// The companies of a run, signed in up front on one pacing clock, their details in one store.
struct Setup {
  QTemporaryDir dir;
  std::shared_ptr<RateLimiter> clock = std::make_shared<RateLimiter>(0.002, 3, std::vector{0.01});
  std::map<QString, Portal*> portals;
  std::unique_ptr<CompanyRun> run;

  explicit Setup(CompanyRunChoice choice) {
    choice.folder = dir.filePath("out");
    const QString store = dir.filePath("store.sqlite");
    run = std::make_unique<CompanyRun>(choice, [store](SessionManager& manager) {
      return std::make_shared<CompanySession>(manager, std::make_shared<TaxPayerService>(),
                                              std::make_shared<InvoiceStore>(store), nullptr);
    });
    // Signs the company in again whenever the run asks.
    QObject::connect(run.get(), &CompanyRun::sign_in_needed, run.get(),
                     [this](const QString& tax_code, SessionManager& manager) {
                       ++sign_ins;
                       QTimer::singleShot(0, run.get(), [this, tax_code, &manager] {
                         sign_in_to_fake_portal(portals.at(tax_code)->portal, manager,
                                                tax_code.toStdString());
                         run->signed_in_again(true);
                       });
                     });
  }
  void add(Portal& portal, const QString& tax_code) {
    portals[tax_code] = &portal;
    auto manager =
        std::make_unique<SessionManager>(std::make_unique<HttpClient>(portal.portal.base_url(), clock, 5.0));
    sign_in_to_fake_portal(portal.portal, *manager, tax_code.toStdString());
    portal.portal.server().clear();
    run->add_company(std::move(manager), tax_code);
  }
  QString folder(const QString& tax_code) const { return dir.filePath("out/" + tax_code); }
  QStringList files(const QString& tax_code) const {
    return QDir(folder(tax_code)).entryList(QDir::Files, QDir::Name);
  }
  int sign_ins = 0;
};

CompanyRunChoice lists_and_lines() {
  CompanyRunChoice choice;
  choice.from_date = _FROM;
  choice.to_date = _TO;
  choice.types = {InvoiceType::PURCHASE};
  choice.list = true;
  choice.detail = true;
  return choice;
}

QString list_name(const QString& tax_code) {
  return QString::fromStdString(
      default_list_export_filename(tax_code.toStdString(), _FROM, _TO, InvoiceType::PURCHASE));
}

}  // namespace

class TestCompanyRun : public QObject {
  Q_OBJECT
 private slots:
  void one_runs_through_one_fails_one_signs_in_again();
  void a_stop_keeps_what_is_written_and_runs_nothing_more();
};

void TestCompanyRun::one_runs_through_one_fails_one_signs_in_again() {
  Portal a(11), b(22), c(33);
  Setup setup(lists_and_lines());
  setup.add(a, "0312345678");
  setup.add(b, "0319876543");
  setup.add(c, "0301111111");
  setup.run->add_failed_company("0302222222", "Chưa đăng nhập");
  // B's portal fails every request beyond the retries; C's answers each token ten times.
  b.data.add_burst(503, 1000);
  c.data.expire_each_token_after(10);
  // A file of the same name is already there: it stays as it is.
  QDir().mkpath(setup.folder("0312345678"));
  QFile existing(setup.folder("0312345678") + "/" + list_name("0312345678"));
  QVERIFY(existing.open(QIODevice::WriteOnly));
  existing.write("kept");
  existing.close();

  QSignalSpy finished(setup.run.get(), &CompanyRun::finished);
  QSignalSpy progress(setup.run.get(), &CompanyRun::progress);
  setup.run->start();
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
  QVERIFY(!setup.run->running());

  const auto& outcomes = setup.run->outcomes();
  QCOMPARE(outcomes.size(), 4u);
  QCOMPARE(outcomes[0].tax_code, QString("0312345678"));
  QCOMPARE(outcomes[0].invoices, _ROWS);
  QCOMPARE(outcomes[0].files, 2);
  QCOMPARE(outcomes[0].skipped, 0);
  QVERIFY(outcomes[0].failure.isEmpty());
  QVERIFY(!outcomes[1].failure.isEmpty());  // the portal's failure, said in the summary
  QCOMPARE(outcomes[1].files, 0);
  QCOMPARE(outcomes[2].invoices, _ROWS);
  QCOMPARE(outcomes[2].files, 2);
  QCOMPARE(outcomes[2].skipped, 0);
  QVERIFY2(outcomes[2].failure.isEmpty(), qPrintable(outcomes[2].failure));
  QCOMPARE(outcomes[3].failure, QString("Chưa đăng nhập"));
  QVERIFY(!outcomes[0].cancelled && !outcomes[2].cancelled);
  // C's 22 details and its search took three tokens: two sign-ins on the way.
  QCOMPARE(setup.sign_ins, 2);

  // Each company's files in its own folder, the file that was there untouched.
  QCOMPARE(setup.files("0312345678").size(), 3);
  QVERIFY(existing.open(QIODevice::ReadOnly));
  QCOMPARE(existing.readAll(), QByteArray("kept"));
  QCOMPARE(setup.files("0319876543").size(), 0);
  const QStringList c_files = setup.files("0301111111");
  QCOMPARE(c_files.size(), 2);
  QVERIFY(c_files.contains(list_name("0301111111")));

  // One company after another: every request of A came before any of C.
  const auto a_requests = a.portal.server().requests();
  const auto c_requests = c.portal.server().requests();
  QVERIFY(!a_requests.empty() && !c_requests.empty());
  QVERIFY(a_requests.back().arrived < c_requests.front().arrived);
  // The progress named the company, the step and the time left.
  const auto last = progress.back().front().value<CompanyRunProgress>();
  QCOMPARE(last.companies, 3);
  QCOMPARE(last.tax_code, QString("0301111111"));
  QVERIFY(last.step.startsWith("Xuất Chi tiết sản phẩm"));
  QVERIFY(last.time_left.startsWith("còn khoảng") || last.time_left == "sắp xong");
}

void TestCompanyRun::a_stop_keeps_what_is_written_and_runs_nothing_more() {
  Portal a(11), b(22);
  Setup setup(lists_and_lines());
  setup.clock = std::make_shared<RateLimiter>(0.03, 3, std::vector{0.01});
  setup.add(a, "0312345678");
  setup.add(b, "0319876543");
  QSignalSpy finished(setup.run.get(), &CompanyRun::finished);
  QSignalSpy progress(setup.run.get(), &CompanyRun::progress);
  setup.run->start();
  // Stopped during A's details: its list is written, its details not yet.
  QTRY_VERIFY_WITH_TIMEOUT(
      !progress.empty() && progress.back().front().value<CompanyRunProgress>().done >= 3 &&
          progress.back().front().value<CompanyRunProgress>().step.startsWith("Xuất Chi tiết"),
      30000);
  setup.run->cancel();
  const std::size_t at_stop = detail_request_count(a.portal.server());
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
  QVERIFY(detail_request_count(a.portal.server()) <= at_stop + 1);
  const auto& outcomes = setup.run->outcomes();
  QVERIFY(outcomes[0].cancelled && outcomes[1].cancelled);
  QCOMPARE(outcomes[0].files, 1);
  QCOMPARE(setup.files("0312345678"), QStringList{list_name("0312345678")});
  QVERIFY(b.portal.server().requests().empty());
  QVERIFY(!QDir(setup.folder("0319876543")).exists());
}

QTEST_MAIN(TestCompanyRun)
#include "tst_company_run.moc"
