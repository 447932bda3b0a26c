// The search window's jobs as the user meets them: what a running job holds back (another
// company, the clear, closing the window), and which search the invoice view and the files
// follow.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>

#include "app/ui/invoice_table.h"
#include "app/ui/invoice_view.h"
#include "support/find_widget.h"
#include "support/message_box_closer.h"
#include "support/searched_window.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;

class TestSearchWindowJobs : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { use_private_settings(); }
  void a_running_job_holds_the_company_switch_and_the_clear_data();
  void a_running_job_holds_the_company_switch_and_the_clear();
  void the_clear_waits_for_the_comparison();
  void a_job_made_after_the_window_holds_it_too();
  void the_view_follows_the_shown_search_and_saves_where_the_pdfs_go();
  void an_expired_session_in_the_view_offers_to_sign_in_again();
  void closing_while_a_job_runs_asks_first();
  void opens_at_its_specified_size_with_nothing_cut();
};

void TestSearchWindowJobs::a_running_job_holds_the_company_switch_and_the_clear_data() {
  QTest::addColumn<QString>("button");
  QTest::newRow("detail export") << "export_detail_button";
  QTest::newRow("PDF batch") << "export_pdf_button";
  QTest::newRow("search") << "search_button";
}

void TestSearchWindowJobs::a_running_job_holds_the_company_switch_and_the_clear() {
  QFETCH(QString, button);
  SearchedWindow setup;
  QTemporaryDir folder;
  setup.window->save_places->save_file_dialog = [&](QWidget*, const QString&, const QString&) {
    return folder.filePath("chi-tiet.xlsx");
  };
  setup.window->save_places->choose_folder = [&](QWidget*, const QString&, const QString&) {
    return folder.path();
  };
  setup.window->table->select_all();
  setup.data.set_answer_delay(0.2);
  MessageBoxCloser closer;
  QPushButton* change_company = setup.button("change_company_button");
  QPushButton* clear = setup.button("clear_store_button");
  QVERIFY(change_company->isEnabled() && clear->isEnabled());
  setup.button(qPrintable(button))->click();
  QVERIFY(setup.window->controller().busy());
  // Another company's session would serve this company's requests, and the clear would lose
  // what the job is storing.
  QVERIFY(!change_company->isEnabled());
  QVERIFY(!clear->isEnabled());
  QTRY_VERIFY_WITH_TIMEOUT(!setup.window->controller().busy(), 60000);
  QVERIFY(change_company->isEnabled() && clear->isEnabled());
}

// A clear pressed while a search is still being compared would be undone when the compared
// search is remembered: the clear is held while the comparison runs, like every job.
void TestSearchWindowJobs::the_clear_waits_for_the_comparison() {
  QTemporaryDir folder;
  auto memory = std::make_shared<ResultMemory>(folder.filePath("invoice-store.sqlite"));
  SearchedWindow setup(20, 5, memory);
  // The first search's comparison ends first: the one watched below is the next.
  QTRY_VERIFY(!setup.window->controller().busy());
  QPushButton* clear = setup.button("clear_store_button");
  std::vector<bool> clear_enabled_while_comparing;
  connect(&setup.window->controller().compare_job(), &Job::running_changed, this, [&](bool running) {
    if (running) clear_enabled_while_comparing.push_back(clear->isEnabled());
  });
  setup.search_and_wait();
  QTRY_VERIFY(!setup.window->controller().busy());
  QCOMPARE(clear_enabled_while_comparing, std::vector<bool>{false});
  // Once the comparison ended the clear is offered again.
  QVERIFY(clear->isEnabled());
}

namespace {

QCoro::Task<int> wait_for(std::shared_ptr<std::atomic<bool>> release) {
  while (!release->load()) {
    auto pause = sleep_for(0.005);
    co_await pause;
  }
  co_return 1;
}

}  // namespace

// Busy state is the set's: a kind of work added to the company later holds what every job holds.
void TestSearchWindowJobs::a_job_made_after_the_window_holds_it_too() {
  SearchedWindow setup;
  QTRY_VERIFY(!setup.window->controller().busy());
  Job later(setup.window->controller().jobs(), "later_job");
  auto release = std::make_shared<std::atomic<bool>>(false);
  later.run<int>([release](const JobContext&) { return wait_for(release); }, {}, {});
  QPushButton* change_company = setup.button("change_company_button");
  QPushButton* clear = setup.button("clear_store_button");
  QVERIFY(!change_company->isEnabled());
  QVERIFY(!clear->isEnabled());
  release->store(true);
  QTRY_VERIFY(!later.running());
  QVERIFY(change_company->isEnabled() && clear->isEnabled());
}

void TestSearchWindowJobs::the_view_follows_the_shown_search_and_saves_where_the_pdfs_go() {
  QTemporaryDir folder;
  const QByteArray real_home = qgetenv("HOME");
  const auto restore_home = qScopeGuard([&] { qputenv("HOME", real_home); });
  qputenv("HOME", folder.filePath("home").toUtf8());
  QVERIFY(QDir().mkpath(folder.filePath("home/Documents")));
  SearchedWindow setup;
  // The choice changed after the search applies to the next search only.
  find_widget<QRadioButton>(*setup.window, "sold_radio")->setChecked(true);
  setup.window->_open_invoice_view(setup.window->table->all_invoices().front(), {});
  auto* view = setup.window->findChild<InvoiceView*>("invoice_view");
  QVERIFY(view);
  QCOMPARE(view->invoice_type(), InvoiceType::PURCHASE);
  QVERIFY(view->save_places == setup.window->save_places);
  QTRY_VERIFY_WITH_TIMEOUT(view->detail(), 20000);
  QStringList suggested;
  setup.window->save_places->save_file_dialog = [&](QWidget*, const QString&, const QString& path) {
    suggested << path;
    return QString();
  };
  view->save_pdf_button->click();
  // The dialog starts in a folder, never with a bare name in the program's start folder.
  QCOMPARE(suggested.size(), 1);
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  QCOMPARE(QFileInfo(suggested[0]).absolutePath(), documents);
  QVERIFY(QFileInfo(suggested[0]).isAbsolute());
}

void TestSearchWindowJobs::an_expired_session_in_the_view_offers_to_sign_in_again() {
  SearchedWindow setup;
  setup.data.expire_token_after(0);
  QStringList choices;
  MessageBoxCloser closer([&](const ShownBox& box) { choices << box.buttons; });
  setup.window->_open_invoice_view(setup.window->table->all_invoices().front(), {});
  QTRY_COMPARE_WITH_TIMEOUT(closer.count(), 1, 20000);
  QVERIFY2(choices.contains("Đăng nhập lại"), qPrintable(choices.join(", ")));
  // The window keeps the offer, with the way to load the invoice again once signed in.
  auto* bar = find_widget<QWidget>(*setup.window, "session_bar");
  QVERIFY(bar->isVisible());
  QCOMPARE(setup.button("session_bar_button")->text(), QString("Đăng nhập lại"));
  QVERIFY(setup.window->controller().recovery().offered());
  QCOMPARE(setup.window->controller().recovery().retry_text(), QString("Tải lại hóa đơn"));
}

// Closing while an export runs asks; "no" keeps the work going, "yes" stops it as "Hủy" does.
void TestSearchWindowJobs::closing_while_a_job_runs_asks_first() {
  SearchedWindow setup;
  QTemporaryDir folder;
  setup.window->save_places->save_file_dialog = [&](QWidget*, const QString&, const QString&) {
    return folder.filePath("chi-tiet.xlsx");
  };
  setup.window->table->select_all();
  setup.data.set_answer_delay(0.2);
  QStringList questions;
  bool answer = false;
  setup.window->confirm = [&](QWidget*, const QString&, const QString& question) {
    questions << question;
    return answer;
  };
  MessageBoxCloser closer;
  setup.button("export_detail_button")->click();
  QVERIFY(!setup.window->close());
  QVERIFY(setup.window->isVisible());
  QVERIFY(setup.window->controller().detail_job().running());
  QCOMPARE(questions.size(), 1);
  QVERIFY2(questions[0].startsWith("Đang xuất chi tiết... Dừng và thoát?"), qPrintable(questions[0]));
  answer = true;
  QVERIFY(setup.window->close());
  QVERIFY(setup.window->controller().detail_job().cancelled());
  QTRY_VERIFY_WITH_TIMEOUT(!setup.window->controller().busy(), 30000);
  QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{});
  // Without a running job the window closes without a question.
  setup.window->show();
  QVERIFY(setup.window->close());
  QCOMPARE(questions.size(), 2);
}

void TestSearchWindowJobs::opens_at_its_specified_size_with_nothing_cut() {
  SearchedWindow setup;
  QVERIFY(QTest::qWaitForWindowExposed(setup.window.get()));
  QCOMPARE(setup.window->size(), QSize(1000, 640));
  QVERIFY2(setup.window->minimumSizeHint().width() <= 1000,
           qPrintable(QString::number(setup.window->minimumSizeHint().width())));
  QVERIFY(setup.window->minimumSizeHint().height() <= 640);
}

QTEST_MAIN(TestSearchWindowJobs)
#include "tst_search_window_jobs.moc"
