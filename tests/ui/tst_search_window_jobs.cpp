// The search window's jobs as the user meets them: the buttons that a running job holds back
// (another company, the clear, closing the window), and which search the invoice view and the
// files follow. What each kind of job holds and what its late outcome may change is
// tests/workspace/tst_search_jobs'.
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
  void a_job_made_after_the_window_holds_it_too();
  void the_view_follows_the_shown_search_and_saves_where_the_pdfs_go();
  void an_expired_session_in_the_view_offers_to_sign_in_again();
  void closing_while_a_job_runs_asks_first();
  void opens_at_its_specified_size_with_nothing_cut();
};

namespace {

QCoro::Task<int> wait_for(std::shared_ptr<std::atomic<bool>> release) {
  while (!release->load()) {
    auto pause = sleep_for(0.005);
    co_await pause;
  }
  co_return 1;
}

}  // namespace

// The buttons follow the set's busy state: a kind of work added to the company later holds
// them as every job does.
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
