// Two companies signed in at once, each in its tab over its own fake portal, both sending
// through one pacing clock: nothing of one shows, exports or is stored under the other, and
// the two together keep the portal's pace.
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <set>

#include "app/ui/company_run_dialog.h"
#include "app/ui/company_tabs.h"
#include "app/ui/invoice_table.h"
#include "app/ui/settings_dialog.h"
#include "app/ui/sign_in_dialog.h"
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"
#include "support/find_widget.h"
#include "support/message_box_closer.h"
#include "support/searched_window.h"
#include "support/xlsx_reader.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

// Seconds between two requests of the shared clock: at 0.04 request 25, counted from 0, may not
// arrive before 1 second.
const double _INTERVAL = 0.04;
const QString _A = "0312345678";
const QString _B = "0319876543";

using Company = SeededPortal;

// The distinct seller codes of the rows. A row without a code adds an empty text, which drops out
// of the comparison below when both companies have one.
std::set<std::string> seller_codes(const InvoiceList& rows) {
  std::set<std::string> codes;
  for (const auto& row : rows) codes.insert(row->nbmst.value_or(""));
  return codes;
}

// The values of all cells in all sheets, without their places: enough to ask whether a code occurs
// anywhere in the file.
std::set<QString> workbook_texts(const QString& path) {
  std::set<QString> texts;
  const XlsxWorkbook book(path);
  for (const XlsxSheet& sheet : book.sheets)
    for (const auto& [reference, cell] : sheet.cells) texts.insert(cell.value);
  return texts;
}

}  // namespace

// Each test builds its own portals, sessions and tabs, but all of them share one settings folder,
// so a test that changes a setting has to put it back.
class TestCompanyTabs : public QObject {
  Q_OBJECT
 private slots:
  // Runs before the first test, so the settings that the tests switch are written to the temporary
  // folder and not to the user's own.
  void initTestCase() { qputenv("XDG_CONFIG_HOME", config_home_.path().toUtf8()); }
  void two_companies_work_side_by_side_and_apart();
  void the_settings_reach_every_tab_and_the_window_fits_1000_pixels();
  void a_run_from_the_dialogs_signs_in_first_and_ends_with_the_summary();

 private:
  QTemporaryDir config_home_;
};

// Goes through the work of two companies in step: search, detail export, a look into the files and
// the store, then the recorded requests, and last the closing of a tab. Each stage starts both
// jobs before it waits for either, as mixing could only show while both are under way.
void TestCompanyTabs::two_companies_work_side_by_side_and_apart() {
  MessageBoxCloser closer;
  QTemporaryDir dir;
  Company a(11), b(22);
  // One clock for both, as the program's portal clock.
  auto clock = std::make_shared<RateLimiter>(_INTERVAL, 3, std::vector{0.01});
  CompanySessions sessions;
  // Both windows open this same file through their own InvoiceStore, so only the company under
  // which rows are stored can keep them apart.
  const QString store_path = dir.filePath("store.sqlite");
  CompanyTabs tabs(sessions, [store_path](SessionManager& manager) {
    return std::make_unique<SearchWindow>(manager, std::make_shared<TaxPayerService>(),
                                          std::make_shared<InvoiceStore>(store_path));
  });
  // Signs a company in at its own portal and gives it a tab. The token contains the tax code, so
  // the header of each request tells later which company sent it.
  auto sign_in = [&](Company& company, const QString& tax_code) {
    auto manager =
        std::make_unique<SessionManager>(std::make_unique<HttpClient>(company.portal.base_url(), clock, 5.0));
    company.portal.set_token(("token-of-" + tax_code).toStdString());
    sign_in_to_fake_portal(company.portal, *manager, tax_code.toStdString());
    return tabs.add_company(std::move(manager), tax_code);
  };
  SearchWindow* window_a = sign_in(a, _A);
  SearchWindow* window_b = sign_in(b, _B);
  tabs.show();
  QCOMPARE(tabs.count(), 2);
  QCOMPARE(sessions.size(), 2);
  QCOMPARE(tabs.tabs->tabText(0), _A);
  QCOMPARE(tabs.tabs->tabText(1), _B);
  QVERIFY(tabs.tabs->tabsClosable());
  // Drops the requests of the sign-ins, which came before `begin` and would spoil the pace check.
  a.portal.server().clear();
  b.portal.server().clear();

  // Both searches at once.
  const auto begin = std::chrono::steady_clock::now();
  for (SearchWindow* window : {window_a, window_b}) {
    find_widget<QDateEdit>(*window, "from_date_edit")->setDate(QDate(2026, 8, 1));
    find_widget<QDateEdit>(*window, "to_date_edit")->setDate(QDate(2026, 8, 31));
    window->_on_search_clicked();
  }
  // Proves that the searches overlap; one after the other they would not put the shared clock to
  // the test.
  QVERIFY(window_a->controller().busy() && window_b->controller().busy());
  QTRY_VERIFY_WITH_TIMEOUT(!window_a->controller().busy() && !window_b->controller().busy(), 30000);
  const InvoiceList rows_a = find_widget<InvoiceTableView>(*window_a, "table")->all_invoices();
  const InvoiceList rows_b = find_widget<InvoiceTableView>(*window_b, "table")->all_invoices();
  QCOMPARE(static_cast<int>(rows_a.size()), 22);
  QCOMPARE(static_cast<int>(rows_b.size()), 22);
  // Each tab shows its own portal's invoices only: the sellers of one are not the other's.
  std::set<std::string> only_a, only_b;
  const std::set<std::string> codes_a = seller_codes(rows_a), codes_b = seller_codes(rows_b);
  // Sellers that both companies have say nothing about mixing, so only the codes found on one side
  // are used below. The sets are sorted, as set_difference requires.
  std::ranges::set_difference(codes_a, codes_b, std::inserter(only_a, only_a.end()));
  std::ranges::set_difference(codes_b, codes_a, std::inserter(only_b, only_b.end()));
  // With too few codes the loops over them below would prove little, and with none they would pass
  // without a check.
  QVERIFY(only_a.size() >= 3 && only_b.size() >= 3);
  // The tab names its company once a search told the name.
  QVERIFY(tabs.tabs->tabText(0).startsWith(_A + " · "));

  // Both detail exports at once, each into the store under its own company.
  const QString path_a = dir.filePath("a.xlsx"), path_b = dir.filePath("b.xlsx");
  window_a->controller().export_detail(rows_a, InvoiceType::PURCHASE, path_a.toStdString());
  window_b->controller().export_detail(rows_b, InvoiceType::PURCHASE, path_b.toStdString());
  QTRY_VERIFY_WITH_TIMEOUT(!window_a->controller().busy() && !window_b->controller().busy(), 30000);
  // Waits for the files as well, since an idle controller alone does not show that they are there.
  QTRY_VERIFY(QFile::exists(path_a) && QFile::exists(path_b));
  for (const auto& [path, mine, theirs] :
       {std::tuple{path_a, only_a, only_b}, std::tuple{path_b, only_b, only_a}}) {
    // Every code of the company's own must be in its workbook and none of the other's; the second
    // half fails if rows leaked across, the first if the file is incomplete.
    const std::set<QString> texts = workbook_texts(path);
    for (const std::string& code : mine) QVERIFY2(texts.contains(QString::fromStdString(code)), code.c_str());
    for (const std::string& code : theirs)
      QVERIFY2(!texts.contains(QString::fromStdString(code)), code.c_str());
  }
  // A handle of the test's own on the file that both windows wrote.
  InvoiceStore store(store_path);
  auto keys_of = [](const InvoiceList& rows) {
    std::vector<InvoiceKey> keys;
    for (const auto& row : rows) keys.push_back(InvoiceKey::of(*row));
    return keys;
  };
  // The same keys are asked for under both companies: 22 under the one that exported them, 0 under
  // the other. An optional without a value would fail the comparison too.
  QCOMPARE(store.count(_A.toStdString(), keys_of(rows_a)), std::optional(22));
  QCOMPARE(store.count(_B.toStdString(), keys_of(rows_b)), std::optional(22));
  QCOMPARE(store.count(_B.toStdString(), keys_of(rows_a)), std::optional(0));
  QCOMPARE(store.count(_A.toStdString(), keys_of(rows_b)), std::optional(0));

  // Each portal saw its own company's token only, and the two together kept the pace.
  std::vector<std::chrono::steady_clock::time_point> starts;
  for (const auto& [company, tax_code] : {std::pair{&a, _A}, std::pair{&b, _B}}) {
    const auto requests = company->portal.server().requests();
    // At least one request for each of the 22 rows, so the header check below cannot pass on an
    // empty list.
    QVERIFY(requests.size() >= 22);
    for (const RecordedRequest& request : requests) {
      QCOMPARE(request.header("Authorization").value_or(""), "Bearer token-of-" + tax_code.toStdString());
      // The arrivals at both portals go into one list, because the pace is a promise of the two
      // together.
      starts.push_back(request.arrived);
    }
  }
  // The k-th request cannot arrive before k intervals of the one clock passed since the
  // beginning (each arrives after it started); two clocks would let both go at full pace.
  std::sort(starts.begin(), starts.end());
  // Request 10 may not arrive before 0.4 seconds; with a clock for each company it could come
  // after about 0.2, as two requests would share each interval.
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const double since_begin = std::chrono::duration<double>(starts[k] - begin).count();
    QVERIFY2(since_begin >= k * _INTERVAL, qPrintable(QString("request %1 at %2 s").arg(k).arg(since_begin)));
  }

  // Closing a tab with a job under way asks first; "no" keeps it, "yes" stops the job and
  // signs the company out once the job ended.
  window_b->controller().export_detail(rows_b, InvoiceType::PURCHASE, dir.filePath("b2.xlsx").toStdString());
  // The question is asked only for a job under way, so the export must still be running when the
  // tab is closed.
  QVERIFY(window_b->controller().busy());
  int asked = 0;
  bool answer = false;
  // Stands in for the real question, which would block the test; `answer` is captured by reference
  // and can change between the two calls.
  tabs.confirm = [&](QWidget*, const QString&, const QString&) {
    ++asked;
    return answer;
  };
  tabs.close_company(1);
  QCOMPARE(asked, 1);
  QCOMPARE(tabs.count(), 2);
  answer = true;
  tabs.close_company(1);
  QCOMPARE(asked, 2);
  QCOMPARE(tabs.count(), 1);
  // The tab is gone at once, but the session stays until the stopped job has ended, so this has to
  // wait.
  QTRY_COMPARE_WITH_TIMEOUT(sessions.size(), 1, 10000);
  QVERIFY(!sessions.find(_B));
  // The session left is the very object that the first window works with, not a new one for the
  // same tax code.
  QCOMPARE(sessions.find(_A).get(), &window_a->controller().company());
  QVERIFY(!tabs.tabs->tabsClosable());
  tabs.close_company(0);  // the last tab stays
  QCOMPARE(tabs.count(), 1);
}

// Changes the prefetch setting in the dialog and checks three places: the controller of every open
// window, the stored setting, and the dialog's own box.
void TestCompanyTabs::the_settings_reach_every_tab_and_the_window_fits_1000_pixels() {
  Company a(11), b(22);
  CompanySessions sessions;
  CompanyTabs tabs(sessions, [](SessionManager& manager) {
    return std::make_unique<SearchWindow>(manager, std::make_shared<TaxPayerService>());
  });
  for (const auto& [company, tax_code] : {std::pair{&a, _A}, std::pair{&b, _B}}) {
    auto manager = std::make_unique<SessionManager>(company->portal.make_client());
    sign_in_to_fake_portal(company->portal, *manager, tax_code.toStdString());
    tabs.add_company(std::move(manager), tax_code);
  }
  tabs.resize(1000, 680);
  tabs.show();
  QVERIFY(QTest::qWaitForWindowExposed(&tabs));
  // Everything fits the 1000 pixels the window opens at, the buttons beside the tabs included.
  QVERIFY2(tabs.minimumSizeHint().width() <= 1000, QByteArray::number(tabs.minimumSizeHint().width()));
  // A layout that needs more room would have made the window wider than the size asked for.
  QCOMPARE(tabs.width(), 1000);
  // Nothing is stored in the fresh settings folder yet, so this is the default.
  for (SearchWindow* window : tabs.windows()) QVERIFY(window->controller().prefetcher().enabled());

  tabs.settings_button->click();
  SettingsDialog* dialog = nullptr;
  // The dialog may appear only after a turn of the event loop; the assignment inside the macro
  // keeps the pointer from the try that found it.
  QTRY_VERIFY((dialog = tabs.findChild<SettingsDialog*>("settings_dialog")));
  QVERIFY(dialog->prefetch_check->isChecked());
  QCOMPARE(dialog->prefetch_check->text(), QString("Tải trước chi tiết khi rảnh"));
  dialog->prefetch_check->click();
  // Every tab follows, and the next start keeps it.
  for (SearchWindow* window : tabs.windows()) QVERIFY(!window->controller().prefetcher().enabled());
  QVERIFY(!prefetch_details_setting());
  // Back on, which checks the other direction and leaves the shared settings folder as the next
  // test expects it.
  dialog->prefetch_check->click();
  for (SearchWindow* window : tabs.windows()) QVERIFY(window->controller().prefetcher().enabled());
  QVERIFY(prefetch_details_setting());
  QVERIFY(dialog->service_button->isEnabled());
  QVERIFY(dialog->office_store_button->isEnabled());
  dialog->close_button->click();
  // Closing must also delete the dialog, which can take another turn of the event loop.
  QTRY_VERIFY(!tabs.findChild<SettingsDialog*>("settings_dialog"));
}

// Takes two companies through a whole run, from the choice to the summary. One signs in and is
// exported; the other cancels its sign-in and must appear in the summary without stopping the
// first.
void TestCompanyTabs::a_run_from_the_dialogs_signs_in_first_and_ends_with_the_summary() {
  const QString never = "0302222222";
  Company a(11);
  a.portal.set_captcha(FakePortal::svg_picture(), "k3y5");
  a.portal.set_account(_A.toStdString(), "Mat-khau 1");
  QTemporaryDir dir;
  // The run signs companies in by itself, so the sessions need a way to make new managers; `a` is
  // captured by reference and is declared first, so it outlives them.
  CompanySessions sessions([&a] { return std::make_unique<SessionManager>(a.portal.make_client()); });
  CompanyTabs tabs(sessions, [](SessionManager& manager) { return std::make_unique<SearchWindow>(manager); });
  const QString store = dir.filePath("store.sqlite");
  auto make_company = [store](SessionManager& manager) {
    return std::make_shared<CompanySession>(manager, std::make_shared<TaxPayerService>(),
                                            std::make_shared<InvoiceStore>(store), nullptr);
  };

  // The choice: what is missing is said, and nothing starts.
  CompanyRunDialog dialog({_A, never}, std::make_shared<SavePlaces>(), &tabs);
  dialog.from_date_edit->setDate(QDate(2026, 8, 1));
  dialog.to_date_edit->setDate(QDate(2026, 8, 31));
  dialog.sold_check->setChecked(false);
  dialog.list_check->setChecked(false);
  dialog.folder_input->setText(dir.path());
  dialog.accept();
  // Rejected is also the result of a dialog that was never accepted, so this shows that accept()
  // turned the choice down.
  QCOMPARE(dialog.result(), int(QDialog::Rejected));
  QCOMPARE(dialog.problem_label->text(), QString("Chọn ít nhất một thứ để xuất."));
  // The list alone is enough to export, so the same call now goes through.
  dialog.list_check->setChecked(true);
  dialog.accept();
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QCOMPARE(dialog.chosen_companies(), (QStringList{_A, never}));

  // The captchas first, one after another; the second company is not signed in.
  auto* flow = new CompanyRunFlow(sessions, make_company, &tabs);
  flow->begin(dialog.chosen_companies(), dialog.choice());
  // Both sign-in dialogs carry the same object name, and the first may still exist after it was
  // hidden, so the visible one is picked by its tax code. Null until it is shown, which lets
  // QTRY_VERIFY try again.
  auto sign_in_dialog_of = [&](const QString& tax_code) -> SignInDialog* {
    for (auto* shown : tabs.findChildren<SignInDialog*>("run_sign_in_dialog")) {
      if (shown->isVisible() && find_widget<QLineEdit>(*shown, "username_input")->text() == tax_code)
        return shown;
    }
    return nullptr;
  };
  SignInDialog* first = nullptr;
  QTRY_VERIFY((first = sign_in_dialog_of(_A)));
  // The picture arrives from the portal after the dialog opens; typing before that would answer a
  // captcha not yet there.
  QTRY_VERIFY(!find_widget<QLabel>(*first, "captcha_image_label")->pixmap().isNull());
  find_widget<QLineEdit>(*first, "password_input")->setText("Mat-khau 1");
  find_widget<QLineEdit>(*first, "captcha_input")->setText("k3y5");
  QTest::keyClick(find_widget<QLineEdit>(*first, "captcha_input"), Qt::Key_Return);
  SignInDialog* second = nullptr;
  QTRY_VERIFY((second = sign_in_dialog_of(never)));
  QVERIFY(!flow->run()->running());  // nothing runs before every company had its turn
  // Cancelling counts as this company's turn, so the run can now start with the first one.
  find_widget<QPushButton>(*second, "sign_in_cancel_button")->click();

  CompanyRunSummary* summary = nullptr;
  QTRY_VERIFY_WITH_TIMEOUT((summary = tabs.findChild<CompanyRunSummary*>("company_run_summary")), 30000);
  QCOMPARE(summary->table->rowCount(), 2);
  const auto cell = [summary](int row, int column) { return summary->table->item(row, column)->text(); };
  // The last column holds the reason when a company was left out; it is empty here because the
  // export went through.
  QCOMPARE((QStringList{cell(0, 0), cell(0, 1), cell(0, 2), cell(0, 3), cell(0, 4)}),
           (QStringList{_A, "22", "1", "0", ""}));
  QCOMPARE(cell(1, 0), never);
  QCOMPARE(cell(1, 4), QString("Chưa đăng nhập"));
  // The one file lies in a folder named after the tax code; the company that did not sign in gets
  // no folder at all, not even an empty one.
  QVERIFY(QDir(dir.filePath(_A)).entryList(QDir::Files).size() == 1);
  QVERIFY(!QDir(dir.filePath(never)).exists());
}

QTEST_MAIN(TestCompanyTabs)
#include "tst_company_tabs.moc"
