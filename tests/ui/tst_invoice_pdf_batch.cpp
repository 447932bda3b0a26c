// The search window's ways to an invoice: opening a view from the table, and one PDF per
// marked row written into a folder.
#include <QAction>
#include <QDateEdit>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "app/exporters/invoice_pdf.h"
#include "app/ui/invoice_table.h"
#include "app/ui/invoice_view.h"
#include "app/ui/search_window.h"
#include "config.h"
#include "support/find_widget.h"
#include "support/message_box_closer.h"
#include "support/searched_window.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

// A month of 26 ordinary and 6 cash-register purchases, searched and shown.
struct Setup : SearchedWindow {
  // The tests count on these sizes: 26 + 6 gives the 32 rows expected below.
  Setup() : SearchedWindow(26, 6) {}
  InvoiceTableView* table() { return find_widget<InvoiceTableView>(*window, "table"); }
  std::size_t detail_requests() { return detail_request_count(portal.server()); }
  // Searches the window's children, so a view is counted only while it exists somewhere below the
  // window.
  QList<InvoiceView*> views() { return window->findChildren<InvoiceView*>(); }
};

}  // namespace

class TestInvoicePdfBatch : public QObject {
  Q_OBJECT
 private slots:
  // The window keeps its size, columns and folders in the user's settings: never the real ones.
  void initTestCase() { use_private_settings(); }
  void double_click_enter_and_menu_open_a_view();
  void view_stays_with_its_invoice_after_a_sort();
  void marked_rows_become_files_and_the_outcome_is_told();
  void nothing_marked_or_no_folder_does_nothing();
  void folder_dialog_starts_in_the_last_pdf_folder();
};

void TestInvoicePdfBatch::double_click_enter_and_menu_open_a_view() {
  Setup setup;
  InvoiceTableView* table = setup.table();
  QVERIFY(QTest::qWaitForWindowExposed(setup.window.get()));
  // A double click on the check box marks the row; it opens nothing.
  const QModelIndex box = table->model()->index(0, _CHECKBOX_COLUMN);
  emit table->doubleClicked(box);
  QCOMPARE(setup.views().size(), 0);

  // Rows 0, 1 and 2 are opened by three routes and from three different columns, so the number of
  // views has to rise by one at each step.
  const QModelIndex name = table->model()->index(0, 5);
  emit table->doubleClicked(name);
  QTRY_COMPARE(setup.views().size(), 1);
  table->setCurrentIndex(table->model()->index(1, 3));
  QTest::keyClick(table, Qt::Key_Return);
  QTRY_COMPARE(setup.views().size(), 2);
  // The menu is built but not shown. The unique_ptr deletes it at the end of the test, and its
  // action is triggered directly.
  std::unique_ptr<QMenu> menu(table->_context_menu(table->model()->index(2, 7)));
  auto* action = menu->findChild<QAction*>("view_invoice_action");
  QCOMPARE(action->text(), QString("Xem hóa đơn"));
  action->trigger();
  QTRY_COMPARE(setup.views().size(), 3);

  // The detail arrives some time after a view opens, so it is awaited before the requests are
  // counted and the numbers read.
  for (auto* view : setup.views()) QTRY_VERIFY(view->detail());
  QCOMPARE(setup.detail_requests(), 3u);
  // The numbers are collected first and then looked up by row, so the order in which the views are
  // found does not matter.
  QStringList shown;
  for (auto* view : setup.views()) shown << QString::fromStdString(*view->detail()->shdon);
  for (int row = 0; row < 3; ++row) {
    QVERIFY(shown.contains(QString::fromStdString(*table->model()->invoice_at(row)->shdon)));
  }
}

void TestInvoicePdfBatch::view_stays_with_its_invoice_after_a_sort() {
  Setup setup;
  InvoiceTableView* table = setup.table();
  const InvoicePtr first = table->model()->invoice_at(0);
  setup.window->_open_invoice_view(first, {});
  QTRY_COMPARE(setup.views().size(), 1);
  InvoiceView* view = setup.views().front();
  QTRY_VERIFY(view->detail());
  const QString text = view->browser->toPlainText();
  // Sorting moves the row and the empty list then removes it; the view must go on showing the
  // invoice it was opened with.
  table->model()->sort(9, Qt::DescendingOrder);
  table->set_invoices({});
  QCOMPARE(view->browser->toPlainText(), text);
  QCOMPARE(*view->detail()->shdon, *first->shdon);
}

// What the batch fetches and writes is tests/workspace/tst_search_jobs'; here the marked rows
// reach it, the box shows its progress, and the outcome is told.
void TestInvoicePdfBatch::marked_rows_become_files_and_the_outcome_is_told() {
  Setup setup;
  InvoiceTableView* table = setup.table();
  QCOMPARE(table->model()->rowCount(), 32);
  for (int row : {3, 7})
    table->model()->setData(table->model()->index(row, _CHECKBOX_COLUMN), Qt::Checked, Qt::CheckStateRole);
  // Read before the click, because the file names expected in the folder are worked out from these
  // same records.
  const InvoiceList marked = table->selected_invoices();
  QCOMPARE(marked.size(), 2u);
  QTemporaryDir folder;
  // Takes the place of the folder dialog, so the click gets its answer at once and no user is
  // needed.
  setup.window->save_places->choose_folder = [&](QWidget*, const QString&, const QString&) {
    return folder.path();
  };
  MessageBoxCloser closer;
  auto* button = find_widget<QPushButton>(*setup.window, "export_pdf_button");
  button->click();
  // The click returns while the batch is still under way: the button is already disabled and the
  // progress box exists. Waiting for the button to come back is how the test learns that the batch
  // has ended.
  QVERIFY(!button->isEnabled());
  QVERIFY(setup.window->pdf_progress_dialog());
  QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 60000);
  QTRY_COMPARE(closer.count(), 1);
  QCOMPARE(closer.boxes()[0].title, QString("Lưu PDF hóa đơn"));
  QCOMPARE(closer.boxes()[0].text, "Đã lưu 2 tệp PDF vào thư mục:\n" + folder.path());
  QStringList expected;
  for (const auto& row : marked) expected << QString::fromStdString(invoice_pdf_filename(*row));
  // The listing comes sorted by name and includes hidden files, so the expected names are sorted
  // too, and a leftover hidden file would make the lists differ.
  expected.sort();
  QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
  QCOMPARE(setup.detail_requests(), 2u);
  QVERIFY(!setup.window->pdf_progress_dialog());

  // Rows skipped, and a batch stopped, are said so.
  setup.window->_on_export_pdf_success(PdfBatchOutcome{28, 2, 0, folder.path().toStdString()});
  QCOMPARE(closer.count(), 2);
  QCOMPARE(closer.boxes()[1].text,
           "Đã lưu 28 tệp PDF vào thư mục:\n" + folder.path() +
               "\n\nLưu ý: bỏ qua 2 hóa đơn do lỗi khi tải chi tiết hoặc ghi tệp (xem log).");
  setup.window->_on_export_pdf_success(PdfBatchOutcome{0, 0, 32, folder.path().toStdString()});
  QVERIFY(closer.boxes()[2].text.startsWith("Đã lưu 0 tệp PDF vào thư mục:\n" + folder.path()));
  QVERIFY(closer.boxes()[2].text.contains("\n\nĐã hủy: "));
}

void TestInvoicePdfBatch::nothing_marked_or_no_folder_does_nothing() {
  Setup setup;
  MessageBoxCloser closer;
  bool asked = false;
  // An empty path stands for a cancelled choice, and asked records whether the choice was offered
  // at all.
  setup.window->save_places->choose_folder = [&](QWidget*, const QString&, const QString&) {
    asked = true;
    return QString();
  };
  auto* button = find_widget<QPushButton>(*setup.window, "export_pdf_button");
  button->click();
  QTRY_COMPARE(closer.count(), 1);
  QCOMPARE(closer.boxes()[0].text,
           QString("Vui lòng chọn ít nhất 1 hóa đơn (dùng checkbox hoặc 'Chọn tất cả') trước khi lưu PDF."));
  QVERIFY(!asked);
  // With rows marked, the same click gets as far as the folder, and the empty answer ends it
  // there.
  setup.table()->select_all();
  button->click();
  QVERIFY(asked);
  QVERIFY(button->isEnabled() && !setup.window->pdf_progress_dialog());
  // Neither click reached the portal. The zero also shows that the search made by Setup is not
  // part of this count.
  QCOMPARE(setup.portal.server().request_count(), 0u);
}

void TestInvoicePdfBatch::folder_dialog_starts_in_the_last_pdf_folder() {
  QTemporaryDir folder;
  // A home of its own, with its documents folder.
  const QByteArray real_home = qgetenv("HOME");
  // Set up before HOME changes, because a failing check returns early. It is declared after
  // folder, so HOME is restored before the folder is removed.
  const auto restore_home = qScopeGuard([&] { qputenv("HOME", real_home); });
  qputenv("HOME", folder.filePath("home").toUtf8());
  QVERIFY(QDir().mkpath(folder.filePath("home/Documents")));
  // Built only after HOME points into the temporary folder, so the window starts out with that
  // home.
  Setup setup;
  QStringList starts;
  // Captured by reference: empty for the first click, which therefore counts as cancelled, and the
  // real folder from the second click on.
  QString answer;
  setup.window->save_places->choose_folder = [&](QWidget*, const QString&, const QString& start) {
    starts << start;
    return answer;
  };
  setup.table()->model()->setData(setup.table()->model()->index(0, _CHECKBOX_COLUMN), Qt::Checked,
                                  Qt::CheckStateRole);
  auto* button = find_widget<QPushButton>(*setup.window, "export_pdf_button");
  MessageBoxCloser closer;
  // First time: the user's documents; a cancelled choice remembers nothing.
  button->click();
  answer = folder.path();
  button->click();
  QTRY_COMPARE_WITH_TIMEOUT(closer.count(), 1, 20000);
  // A click on a disabled button does nothing, so the second batch must be over before the third
  // click.
  QTRY_VERIFY(button->isEnabled());
  button->click();
  QTRY_COMPARE_WITH_TIMEOUT(closer.count(), 2, 20000);
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The second start is still the documents folder, as the first choice was cancelled; only the
  // third starts in the folder that was really used.
  QCOMPARE(starts, QStringList({documents, documents, folder.path()}));
}

QTEST_MAIN(TestInvoicePdfBatch)
#include "tst_invoice_pdf_batch.moc"
