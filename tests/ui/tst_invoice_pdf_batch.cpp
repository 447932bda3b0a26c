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
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"
#include "support/find_widget.h"
#include "support/message_box_closer.h"
#include "support/test_helpers.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

struct Setup {
  FakePortal portal;
  FakeInvoiceData data{month()};
  std::unique_ptr<SessionManager> manager;
  std::unique_ptr<SearchWindow> window;

  static FakeInvoiceDataSettings month() {
    FakeInvoiceDataSettings settings;
    settings.purchase_regular = 26;
    settings.purchase_pos = 6;
    settings.first_day = std::chrono::sys_days{std::chrono::year{2026} / 8 / 1};
    settings.days = 31;
    return settings;
  }
  Setup() {
    data.install(portal.server());
    manager = std::make_unique<SessionManager>(portal.make_client(2.0));
    window = std::make_unique<SearchWindow>(*manager, std::make_shared<TaxPayerService>());
    find_widget<QDateEdit>(*window, "from_date_edit")->setDate(QDate(2026, 8, 1));
    find_widget<QDateEdit>(*window, "to_date_edit")->setDate(QDate(2026, 8, 31));
    window->show();
    find_widget<QPushButton>(*window, "search_button")->click();
    QTRY_VERIFY_WITH_TIMEOUT(find_widget<QPushButton>(*window, "search_button")->isEnabled(), 20000);
    portal.server().clear();
  }
  InvoiceTableView* table() { return find_widget<InvoiceTableView>(*window, "table"); }
  std::size_t detail_requests() {
    std::size_t count = 0;
    for (const auto& request : portal.server().requests())
      count += request.path == INVOICE_DETAIL_ENDPOINT || request.path == INVOICE_SCO_DETAIL_ENDPOINT;
    return count;
  }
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
  void thirty_marked_rows_with_two_failing_give_twenty_eight_files();
  void nothing_marked_or_no_folder_does_nothing();
  void cancel_stops_before_the_next_invoice();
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

  const QModelIndex name = table->model()->index(0, 5);
  emit table->doubleClicked(name);
  QTRY_COMPARE(setup.views().size(), 1);
  table->setCurrentIndex(table->model()->index(1, 3));
  QTest::keyClick(table, Qt::Key_Return);
  QTRY_COMPARE(setup.views().size(), 2);
  std::unique_ptr<QMenu> menu(table->_context_menu(table->model()->index(2, 7)));
  auto* action = menu->findChild<QAction*>("view_invoice_action");
  QCOMPARE(action->text(), QString("Xem hóa đơn"));
  action->trigger();
  QTRY_COMPARE(setup.views().size(), 3);

  for (auto* view : setup.views()) QTRY_VERIFY(view->detail());
  QCOMPARE(setup.detail_requests(), 3u);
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
  table->model()->sort(9, Qt::DescendingOrder);
  table->set_invoices({});
  QCOMPARE(view->browser->toPlainText(), text);
  QCOMPARE(*view->detail()->shdon, *first->shdon);
}

void TestInvoicePdfBatch::thirty_marked_rows_with_two_failing_give_twenty_eight_files() {
  Setup setup;
  InvoiceTableView* table = setup.table();
  QCOMPARE(table->model()->rowCount(), 32);
  table->select_all();
  for (int row : {30, 31}) {
    table->model()->setData(table->model()->index(row, _CHECKBOX_COLUMN), Qt::Unchecked, Qt::CheckStateRole);
  }
  const InvoiceList marked = table->selected_invoices();
  QCOMPARE(marked.size(), 30u);
  // Two of the marked rows cannot be fetched.
  for (const std::size_t failing : {4u, 17u}) {
    const Invoice& row = *marked[failing];
    const auto records = setup.data.list_records(InvoiceType::PURCHASE, row.is_mtt);
    for (const auto& record : records) {
      const Invoice listed = Invoice::from_json(record);
      if (listed.nbmst == row.nbmst && listed.khmshdon == row.khmshdon && listed.khhdon == row.khhdon &&
          listed.shdon == row.shdon)
        setup.data.override_detail(record, FakeResponse::json("{}", 403));
    }
  }
  QTemporaryDir folder;
  setup.window->save_places->choose_folder = [&](QWidget*, const QString&, const QString&) {
    return folder.path();
  };
  MessageBoxCloser closer;
  auto* button = find_widget<QPushButton>(*setup.window, "export_pdf_button");
  button->click();
  QVERIFY(!button->isEnabled());
  QVERIFY(setup.window->pdf_progress_dialog());
  QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 60000);
  QTRY_COMPARE(closer.count(), 1);
  QCOMPARE(closer.boxes()[0].title, QString("Lưu PDF hóa đơn"));
  QCOMPARE(closer.boxes()[0].text,
           "Đã lưu 28 tệp PDF vào thư mục:\n" + folder.path() +
               "\n\nLưu ý: bỏ qua 2 hóa đơn do lỗi khi tải chi tiết hoặc ghi tệp (xem log).");
  QStringList expected;
  for (std::size_t i = 0; i < marked.size(); ++i) {
    if (i != 4 && i != 17) expected << QString::fromStdString(invoice_pdf_filename(*marked[i]));
  }
  expected.sort();
  // Every file complete, under its own name; no temporary file left behind.
  QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
  QCOMPARE(setup.detail_requests(), 30u);
  QVERIFY(!setup.window->pdf_progress_dialog());
}

void TestInvoicePdfBatch::nothing_marked_or_no_folder_does_nothing() {
  Setup setup;
  MessageBoxCloser closer;
  bool asked = false;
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
  setup.table()->select_all();
  button->click();
  QVERIFY(asked);
  QVERIFY(button->isEnabled() && !setup.window->pdf_progress_dialog());
  QCOMPARE(setup.portal.server().request_count(), 0u);
}

void TestInvoicePdfBatch::cancel_stops_before_the_next_invoice() {
  Setup setup;
  setup.data.set_answer_delay(0.3);
  setup.table()->select_all();
  QTemporaryDir folder;
  setup.window->save_places->choose_folder = [&](QWidget*, const QString&, const QString&) {
    return folder.path();
  };
  MessageBoxCloser closer;
  find_widget<QPushButton>(*setup.window, "export_pdf_button")->click();
  QTRY_VERIFY(setup.detail_requests() >= 1);
  ProgressDialog* dialog = setup.window->pdf_progress_dialog();
  auto* cancel = find_widget<QPushButton>(*dialog, "cancel_button");
  QVERIFY(cancel->isVisible());
  cancel->click();
  QTRY_COMPARE_WITH_TIMEOUT(closer.count(), 1, 30000);
  // The fetches already started end; no file is written after the cancel.
  QVERIFY(setup.detail_requests() < 32u);
  QVERIFY(closer.boxes()[0].text.startsWith("Đã lưu 0 tệp PDF vào thư mục:\n" + folder.path()));
  QVERIFY(closer.boxes()[0].text.contains("\n\nĐã hủy: "));
  QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

void TestInvoicePdfBatch::folder_dialog_starts_in_the_last_pdf_folder() {
  QTemporaryDir folder;
  // A home of its own, with its documents folder.
  const QByteArray real_home = qgetenv("HOME");
  const auto restore_home = qScopeGuard([&] { qputenv("HOME", real_home); });
  qputenv("HOME", folder.filePath("home").toUtf8());
  QVERIFY(QDir().mkpath(folder.filePath("home/Documents")));
  Setup setup;
  QStringList starts;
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
  QTRY_VERIFY(button->isEnabled());
  button->click();
  QTRY_COMPARE_WITH_TIMEOUT(closer.count(), 2, 20000);
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  QCOMPARE(starts, QStringList({documents, documents, folder.path()}));
}

QTEST_MAIN(TestInvoicePdfBatch)
#include "tst_invoice_pdf_batch.moc"
