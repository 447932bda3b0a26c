#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/exporters/excel_exporter.h"
#include "app/models/invoice_figures.h"
#include "app/services/captcha_service.h"
#include "app/ui/invoice_table.h"
#include "app/ui/search_filters.h"
#include "app/ui/search_window.h"
#include "app/ui/vat_summary_dialog.h"
#include "app/ui/widgets.h"
#include "config.h"
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"
#include "support/fake_taxpayer_service.h"
#include "support/find_widget.h"
#include "support/message_box_closer.h"
#include "support/searched_window.h"
#include "support/test_helpers.h"
#include "support/xlsx_reader.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

// A window of a signed-in company over August, not yet searched, without a status service.
struct Setup : SearchedWindow {
  // The last argument leaves the first search to the test. The cancel test omits it and finds rows
  // in the table straight away.
  Setup() : SearchedWindow(20, 5, {.timeout = 0.5, .status = false}, false) {}

  // Static and given a window, because a test may build a second SearchWindow beside the one of
  // the setup. Both ends have to be set: a new window starts with the current month, not with
  // August 2026.
  static void set_august(SearchWindow& window) {
    find_widget<QDateEdit>(window, "from_date_edit")->setDate(QDate(2026, 8, 1));
    find_widget<QDateEdit>(window, "to_date_edit")->setDate(QDate(2026, 8, 31));
  }
};

// The text of a widget as the user reads it, or its kind when it has none.
QString text_of(const QWidget* widget) {
  // QAbstractButton covers push buttons, radio buttons and check boxes alike. Anything else gives
  // its class name, which is why inputs appear as "QLineEdit" or "QDateEdit" in the expected rows;
  // an input replaced by a subclass with its own Q_OBJECT would change that text.
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  return widget->metaObject()->className();
}

// The layout of `window` that holds `widget` directly.
QLayout* row_of(const QWidget& window, const QWidget* widget) {
  // findChildren goes through nested layouts too, while indexOf looks only at a layout's own
  // items, so the innermost layout holding the widget is the one returned.
  for (auto* layout : window.findChildren<QLayout*>()) {
    if (layout->indexOf(widget) >= 0) return layout;
  }
  return nullptr;
}

// The named widgets' texts, each checked to stand in one row after the one before it.
QStringList row_texts(const QWidget& window, const QStringList& names) {
  QStringList texts;
  QLayout* row = nullptr;
  int last = -1;
  for (const QString& name : names) {
    const auto* widget = find_widget<QWidget>(window, name);
    // The first name decides the row; every later widget is looked up in that same layout and gets
    // -1 when it stands elsewhere.
    if (!row) row = row_of(window, widget);
    const int at = row ? row->indexOf(widget) : -1;
    // Only the order is checked, so other items may stand between two names. With positions 0, 3,
    // 2, 4 the third fails because 2 is not above 3. A widget outside the row has -1, which is
    // never above the last position, so it is marked as well.
    texts << (at > last ? text_of(widget) : "<out of order: " + name + ">");
    // Taken over even after a failure, so one misplaced widget does not mark all those after it:
    // in 0, 3, 2, 4 the last one is compared with 2 and passes.
    last = at;
  }
  return texts;
}

}  // namespace

// Qt Test runs the private slots in the order declared, in one process. A slot ending in _data
// runs before its namesake and fills the table whose rows that test is then repeated for.
class TestSearchWindow : public QObject {
  Q_OBJECT
 private slots:
  void initial_state_and_layout();
  void status_filter_data();
  void status_filter();
  void invalid_status_warns_and_sends_nothing();
  void own_and_counterparty_codes();
  void check_summary_data();
  void check_summary();
  void grouping_data();
  void grouping();
  void search_progress_then_failure_keeps_earlier_rows();
  void filter_count_and_totals_labels();
  void sums_never_add_two_currencies();
  void sums_count_by_status_with_cash_flags_and_the_vat_summary();
  void status_service_not_configured_data();
  void status_service_not_configured();
  void boxes_and_the_confirmation_in_vietnamese();
  void status_over_nine_digits_names_the_limit();
  void nothing_to_fetch_when_every_marked_row_is_stored();
  void save_dialog_and_calendars_in_vietnamese();
  void cancel_in_a_progress_box_stops_its_job_and_says_so_data();
  void cancel_in_a_progress_box_stops_its_job_and_says_so();
  void window_and_columns_are_remembered();
  void save_dialogs_start_in_the_last_folder_of_their_kind();
  void success_box_opens_the_file_or_its_folder_data();
  void success_box_opens_the_file_or_its_folder();
  void marked_sums_and_banner_do_not_move_the_table();
  // Qt Test knows this name and calls it before the first test, wherever it is declared, so the
  // windows of the tests above already use the private settings.
  void initTestCase();
  void a_long_search_compares_each_month_with_its_own_days();
  void a_store_that_cannot_be_written_leaves_the_rows_without_marks();
};

// Works in two passes. Texts, order and hidden flags are read from the unshown window; vertical
// positions are compared only after it is shown, because widgets get their final geometry from the
// layout pass that showing brings.
void TestSearchWindow::initial_state_and_layout() {
  FakePortal portal;
  SessionManager manager(portal.make_client());
  SearchWindow window(manager);
  QCOMPARE(window.windowTitle(), QString::fromStdString(APP_TITLE));
  QCOMPARE(window.size(), QSize(1000, 640));
  QCOMPARE(row_texts(window, {"type_label", "purchase_radio", "sold_radio", "from_date_label",
                              "from_date_edit", "to_date_label", "to_date_edit", "status_input_label",
                              "status_input", "search_button"}),
           (QStringList{"Loại:", "Mua vào", "Bán ra", "Từ ngày:", "QDateEdit", "Đến ngày:", "QDateEdit",
                        "Trạng thái (ttxly):", "QLineEdit", "🔍 TRA CỨU"}));
  QCOMPARE(row_texts(window, {"total_label", "select_all_button", "deselect_all_button", "export_list_button",
                              "export_detail_button", "check_mst_button"}),
           (QStringList{"Tổng số: 0 hóa đơn", "☑ Chọn tất cả", "☐ Bỏ chọn", "📊 Xuất Danh sách hóa đơn",
                        "📦 Xuất Chi tiết sản phẩm", "⚠️ Kiểm tra tình trạng NNT"}));
  // The stretch that pushes the buttons to the right.
  auto* total_label = find_widget<QLabel>(window, "total_label");
  QLayout* summary = row_of(window, total_label);
  QVERIFY(summary->itemAt(summary->indexOf(total_label) + 1)->spacerItem());
  // Six named widgets and the stretch make seven. This catches an extra item in the row, which
  // row_texts alone would let through.
  QCOMPARE(summary->count(), 7);
  QCOMPARE(
      row_texts(window, {"filter_input", "export_pdf_button", "vat_summary_button", "clear_store_button"}),
      (QStringList{"QLineEdit", "📄 PDF", "🧮 Tổng hợp thuế GTGT", "🗑 Xóa chi tiết đã lưu"}));
  QCOMPARE(row_texts(window, {"cash_only_check", "every_status_check"}),
           (QStringList{"Chỉ hiện HĐ thanh toán tiền mặt từ 5 triệu", "Tính cả HĐ đã bị thay thế/hủy"}));
  auto* filter_input = find_widget<QLineEdit>(window, "filter_input");
  QCOMPARE(filter_input->placeholderText(), QString("Lọc: MST, tên, số hóa đơn…"));
  // The bars wait hidden until there is something to say.
  for (const char* bar : {"session_bar", "changes_bar", "promo_banner"})
    QVERIFY(find_widget<QWidget>(window, bar)->isHidden());
  QCOMPARE(row_texts(window, {"changes_label", "vanished_button", "changes_only_check"}),
           (QStringList{"", "", "Chỉ hiện mới và đã đổi"}));
  // With no columns saved, "Thay đổi" is in sight right after STT.
  QCOMPARE(window.table->horizontalHeader()->visualIndex(COLUMN_CHANGE), 2);
  // The company signed in, and the way to another, at the end of the filter row.
  QCOMPARE(row_of(window, find_widget<QWidget>(window, "change_company_button")),
           row_of(window, find_widget<QWidget>(window, "search_button")));
  QCOMPARE(find_widget<QPushButton>(window, "change_company_button")->text(), QString("Đổi MST"));
  // The members are the named widgets.
  QCOMPARE(window.search_filters->search_button, find_widget<QPushButton>(window, "search_button"));
  QCOMPARE(window.table, find_widget<InvoiceTableView>(window, "table"));

  QVERIFY(find_widget<QRadioButton>(window, "purchase_radio")->isChecked());
  QVERIFY(!find_widget<QRadioButton>(window, "sold_radio")->isChecked());
  const QDate today = QDate::currentDate();
  auto* from_date = find_widget<QDateEdit>(window, "from_date_edit");
  auto* to_date = find_widget<QDateEdit>(window, "to_date_edit");
  // The range opens on the first of the current month and ends today: on 18 May it would be 1 May
  // to 18 May.
  QCOMPARE(from_date->date(), QDate(today.year(), today.month(), 1));
  QCOMPARE(to_date->date(), today);
  QCOMPARE(from_date->displayFormat(), QString("dd/MM/yyyy"));
  QVERIFY(from_date->calendarPopup() && to_date->calendarPopup());
  auto* status_input = find_widget<QLineEdit>(window, "status_input");
  QCOMPARE(status_input->placeholderText(), QString("Để trống = tất cả"));
  QCOMPARE(status_input->width(), 80);
  QVERIFY(find_widget<PromoBanner>(window, "promo_banner")->isHidden());
  QCOMPARE(window.table->model()->rowCount(), 0);
  QVERIFY(!window.progress_dialog() && !window.detail_progress_dialog() && !window.mst_progress_dialog());
  // The accessors alone could miss a dialog that was built and merely hidden, so the children are
  // searched as well: a progress dialog exists only while its job needs it.
  QVERIFY(window.findChildren<ProgressDialog*>().isEmpty());
  // Every widget of the window has a name.
  for (const auto* widget : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // Only direct children are looked at, which leaves out the inner parts that Qt builds inside
    // its own widgets. A name matters because the tests find widgets by it; the class name is
    // printed on failure, as there is no name to show.
    QVERIFY2(!widget->objectName().isEmpty(), widget->metaObject()->className());
  }
  // What the user sees, top to bottom, with every bar showing: the filters, the buttons, the
  // banner, the bar of an expired session, the line of what changed since the last search,
  // the quick filter, what the sums count, the sums, the table and the footer.
  for (const char* bar : {"session_bar", "changes_bar", "promo_banner"})
    find_widget<QWidget>(window, bar)->show();
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  int above = -1;
  for (const char* name :
       {"search_button", "export_list_button", "promo_banner", "session_bar", "changes_bar", "filter_input",
        "every_status_check", "totals_label", "table", "footer"}) {
    const QWidget* widget = find_widget<QWidget>(window, name);
    // A widget's own y counts from its parent, and some of these may sit inside a bar, so every
    // top is converted to window coordinates before being compared.
    const int top = widget->mapTo(&window, QPoint(0, 0)).y();
    QVERIFY2(top > above, name);
    // The last pixel row the widget covers. One of height 30 at 100 covers 100 to 129, so the next
    // has to begin at 130 or lower; this refuses overlaps as well as a wrong order. The start
    // value of -1 lets the first widget begin at 0.
    above = top + widget->height() - 1;
  }
}

// Accepted texts are those that come down to one code or to nothing after trimming. All others
// have to be refused whole, not cut down to a usable part.
void TestSearchWindow::status_filter_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("status");  // "<none>" for no status, "<error>" for a refused text
  QTest::newRow("trimmed") << " 5 "
                           << "5";
  QTest::newRow("empty") << ""
                         << "<none>";
  QTest::newRow("blank") << "   "
                         << "<none>";
  // The leading 5 is a good status by itself, but what follows would be a second condition in the
  // query. Taking just the 5 would hide the mistake, and passing on the whole text would change
  // what is searched.
  QTest::newRow("another clause") << "5;nbmst==0101234567"
                                  << "<error>";
  QTest::newRow("two codes") << "5,6"
                             << "<error>";
  QTest::newRow("words") << "tất cả"
                         << "<error>";
  QTest::newRow("negative") << "-1"
                            << "<error>";
  // Ten digits, one over the limit of nine that status_over_nine_digits_names_the_limit checks
  // from both sides.
  QTest::newRow("too long") << "1234567890"
                            << "<error>";
}

void TestSearchWindow::status_filter() {
  QFETCH(QString, typed);
  QFETCH(QString, status);
  FakePortal portal;
  SessionManager manager(portal.make_client());
  SearchWindow window(manager);
  // Sold is not the default, so the filter can only report SOLD if it really reads the radio
  // buttons.
  find_widget<QRadioButton>(window, "sold_radio")->setChecked(true);
  find_widget<QDateEdit>(window, "from_date_edit")->setDate(QDate(2026, 9, 2));
  find_widget<QDateEdit>(window, "to_date_edit")
      ->setDate(QDate(2026, 8, 15));  // a start after the end is sent as chosen
  find_widget<QLineEdit>(window, "status_input")->setText(typed);
  if (status == "<error>") {
    // Building the filter is where the text is refused, before a search starts. No box is shown
    // here because the click handler, which turns the error into a warning, is not involved.
    QVERIFY_THROWS_EXCEPTION(ValueError, window._build_filter());
    return;
  }
  const InvoiceSearchFilter filter = window._build_filter();
  QCOMPARE(filter.from_date, std::string("02/09/2026"));
  QCOMPARE(filter.to_date, std::string("15/08/2026"));
  QVERIFY(filter.invoice_type == InvoiceType::SOLD);
  // An absent status is replaced by the marker of the data table, so an empty string passed on as
  // a status would not be mistaken for no status.
  QCOMPARE(QString::fromStdString(filter.status.value_or("<none>")), status);
}

// The warning is modal, so click() returns only after the closer has shut the box. That is why the
// checks below need no waiting.
void TestSearchWindow::invalid_status_warns_and_sends_nothing() {
  Setup setup;
  MessageBoxCloser closer;
  find_widget<QLineEdit>(*setup.window, "status_input")->setText("5;nbmst==1");
  find_widget<QPushButton>(*setup.window, "search_button")->click();
  QCOMPARE(closer.count(), 1);
  QCOMPARE(closer.boxes()[0].title, QString("Bộ lọc không hợp lệ"));
  QVERIFY(closer.boxes()[0].text.contains("số nguyên"));
  QCOMPARE(closer.boxes()[0].icon, QMessageBox::Warning);
  // The button stays usable so that the user can correct the text and search again at once.
  QVERIFY(find_widget<QPushButton>(*setup.window, "search_button")->isEnabled());
  QVERIFY(!setup.window->progress_dialog());
  QVERIFY(setup.portal.server().requests().empty());
}

// The same two fields change roles with the direction: in a sold invoice nbmst is the company's
// own code and nmmst the counterparty's, in a purchase the other way round. Mixing them up would
// look up the company itself instead of its partner.
void TestSearchWindow::own_and_counterparty_codes() {
  auto record = std::make_shared<Invoice>();
  record->nbmst = "0100000001";
  record->nmmst = "0312345678";
  auto consumer = std::make_shared<Invoice>();
  consumer->nbmst = "0312345678";
  consumer->nmmst = "";
  // An empty list has nothing to infer from, so there is no value rather than an empty code.
  QVERIFY(!SearchWindow::_infer_own_mst({}, InvoiceType::SOLD));
  QCOMPARE(SearchWindow::_infer_own_mst({record, consumer}, InvoiceType::SOLD),
           std::optional<std::string>("0100000001"));
  // The second invoice has an empty nmmst; the own code still comes out, taken from the first.
  QCOMPARE(SearchWindow::_infer_own_mst({record, consumer}, InvoiceType::PURCHASE),
           std::optional<std::string>("0312345678"));
  QCOMPARE(SearchWindow::_counterparty_mst(*record, InvoiceType::PURCHASE),
           std::optional<std::string>("0100000001"));
  QCOMPARE(SearchWindow::_counterparty_mst(*record, InvoiceType::SOLD),
           std::optional<std::string>("0312345678"));
  QVERIFY(!SearchWindow::_counterparty_mst(*consumer, InvoiceType::SOLD));  // empty counts as none
  // A default-constructed invoice has no code at all and gives the same answer as an empty one, so
  // callers have a single case to handle.
  QVERIFY(!SearchWindow::_counterparty_mst(Invoice{}, InvoiceType::PURCHASE));
}

// The summary is a fixed first sentence followed by optional notes, the risky one first. The
// number 3 in that sentence is the checked count, which the test passes for every row.
void TestSearchWindow::check_summary_data() {
  QTest::addColumn<int>("risky");
  QTest::addColumn<int>("failed");
  QTest::addColumn<bool>("refused");
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("warning");
  const QString risky_note =
      "\n\nPhát hiện 4 hóa đơn có NNT đối tác không hoạt động / rủi ro thuế (tô đỏ trong bảng, xem cột "
      "'⚠️ "
      "Tình "
      "trạng NNT đối tác').";
  const QString failed_note =
      "\n\n1 NNT kiểm tra thất bại (server giới hạn tốc độ/quota, KHÔNG phải không tồn tại) - bấm lại nút "
      "này để kiểm "
      "tra lại số còn lại.";
  const QString refused_note =
      "\n\n3 NNT chưa kiểm tra được vì dịch vụ tra cứu từ chối mã khách hàng hoặc khóa API. Cách sửa: bấm "
      "\"⚙ Cài đặt\", chọn \"Mã và khóa dịch vụ…\" và nhập lại mã khách hàng và khóa API theo thông tin "
      "nhà cung cấp dịch vụ cấp.";
  QTest::newRow("all active") << 0 << 0 << false << "Đã kiểm tra 3 NNT." << false;
  // Four out of three is no slip: the risky note counts invoices, while the first sentence counts
  // taxpayers, and one taxpayer can stand on several invoices.
  QTest::newRow("risky") << 4 << 0 << false << "Đã kiểm tra 3 NNT." + risky_note << true;
  QTest::newRow("failed") << 0 << 1 << false << "Đã kiểm tra 3 NNT." + failed_note << true;
  QTest::newRow("both") << 4 << 1 << false << "Đã kiểm tra 3 NNT." + risky_note + failed_note << true;
  // The refusal replaces the rate-limit advice, which would not help.
  QTest::newRow("refused") << 0 << 3 << true << "Đã kiểm tra 3 NNT." + refused_note << true;
  // The notes above are spelled out for 4 and 3, so this row swaps the numbers for 1 and 2.
  // QString::replace changes the string it is called on, hence the copies.
  QTest::newRow("risky, then refused")
      << 1 << 2 << true
      << "Đã kiểm tra 3 NNT." + QString(risky_note).replace("4 hóa đơn", "1 hóa đơn") +
             QString(refused_note).replace("3 NNT", "2 NNT")
      << true;
}

void TestSearchWindow::check_summary() {
  QFETCH(int, risky);
  QFETCH(int, failed);
  QFETCH(bool, refused);
  QFETCH(QString, text);
  QFETCH(bool, warning);
  // The flag decides how the box looks and is expected whenever any note follows the first
  // sentence.
  const auto [summary, is_warning] = _mst_check_summary(3, risky, failed, refused);
  QCOMPARE(summary, text);
  QCOMPARE(is_warning, warning);
}

void TestSearchWindow::grouping_data() {
  QTest::addColumn<qlonglong>("value");
  QTest::addColumn<QString>("text");
  // The LL suffixes are required: Qt Test compares the type of each value with that of its column
  // and stops on an int given for a qlonglong.
  QTest::newRow("0") << 0LL << "0";
  QTest::newRow("999") << 999LL << "999";
  // The first value that needs a dot; 999 in the row above is the last without one.
  QTest::newRow("1000") << 1000LL << "1.000";
  QTest::newRow("12345") << 12345LL << "12.345";
  QTest::newRow("1234567") << 1234567LL << "1.234.567";
  // The sign must not count as a digit when the groups of three are taken from the right.
  QTest::newRow("-1234") << -1234LL << "-1.234";
}

void TestSearchWindow::grouping() {
  QFETCH(qlonglong, value);
  QFETCH(QString, text);
  QCOMPARE(_group_thousands(value), text);
}

// One window goes through a successful search and then a failing one, because the second half is
// about what the first left behind.
void TestSearchWindow::search_progress_then_failure_keeps_earlier_rows() {
  Setup setup;
  MessageBoxCloser closer;
  SearchWindow& window = *setup.window;
  auto* search_button = find_widget<QPushButton>(window, "search_button");
  auto* table = find_widget<InvoiceTableView>(window, "table");
  auto* total_label = find_widget<QLabel>(window, "total_label");
  // Without a delay the answer could arrive before the busy state of the window has been looked
  // at.
  setup.data.set_answer_delay(0.2);
  search_button->click();
  QVERIFY(!search_button->isEnabled());
  QVERIFY(window.progress_dialog() && window.progress_dialog()->isVisible());
  QCOMPARE(window.progress_dialog()->windowTitle(), QString("Đang tra cứu hóa đơn"));
  QCOMPARE(window.progress_dialog()->status_label->text(), QString("Đang tải trang đầu tiên..."));
  QCOMPARE(window.progress_dialog()->progress_bar->maximum(), 0);  // busy until a page arrives
  // Reports reach the dialog; a total of 0 still gives a usable range.
  window._on_search_progress(0, 0);
  // A range of 0 to 0 is how QProgressBar shows a busy bar, so a reported total of 0 has to be
  // raised to 1; otherwise the bar would look as if no report had come.
  QCOMPARE(window.progress_dialog()->progress_bar->maximum(), 1);
  // The dialog is tested first in each round because it goes away when the search ends. A maximum
  // above 1 can only come from a report of the search itself, as the call above left it at 1.
  QTRY_VERIFY_WITH_TIMEOUT(window.progress_dialog() && window.progress_dialog()->progress_bar->maximum() > 1,
                           20000);
  QVERIFY(window.progress_dialog()->detail_label->text().startsWith("Đã tải "));
  // The button being enabled again is the sign that the search is over; the dialog has to be gone
  // by then.
  QTRY_VERIFY_WITH_TIMEOUT(search_button->isEnabled(), 20000);
  QVERIFY(!window.progress_dialog());
  QCOMPARE(closer.count(), 0);
  const int rows = table->model()->rowCount();
  QVERIFY(rows > 0);
  QCOMPARE(total_label->text(), QString("Tổng số: %1 hóa đơn").arg(rows));

  // A later search fails: rows, marks, check results and the count stay.
  table->select_all();
  // The list holds shared pointers, so the later comparison is by identity: rows rebuilt with
  // equal values would not pass for rows that were kept.
  const InvoiceList before = table->all_invoices();
  SearchResult& result = window.controller().result();
  // Marks row 0 as a failed check without running one, so there is a check result that the failing
  // search could lose.
  result.set_checks({0}, {CheckNote{{}, {}, true}});
  // The model shows the notes it is given, so the changed result has to be handed over before the
  // table knows of it.
  table->model()->set_notes(result.notes());
  setup.data.set_answer_delay(0);
  // From here on the portal treats the token as expired, which turns the next search into an
  // error.
  setup.data.expire_token_after(0);
  setup.search_and_wait();
  QCOMPARE(closer.count(), 1);
  QCOMPARE(closer.boxes()[0].title, QString("Lỗi tra cứu"));
  QCOMPARE(closer.boxes()[0].icon, QMessageBox::Critical);
  QVERIFY(!window.progress_dialog());
  QCOMPARE(table->all_invoices(), before);
  // Every row was marked before, so the number of selected rows has to equal the whole list again.
  QCOMPARE(table->selected_invoices().size(), before.size());
  // The note set by hand above is still there, so the failed search did not replace the notes with
  // fresh ones.
  QVERIFY(table->model()->notes_at(0).check.failed);
  QCOMPARE(total_label->text(), QString("Tổng số: %1 hóa đơn").arg(rows));
}

void TestSearchWindow::sums_never_add_two_currencies() {
  Setup setup;
  SearchWindow& window = *setup.window;
  // Tax is a tenth of the amount and the total is 1.1 times the amount, so each expected sum can
  // be worked out from the first figure alone.
  auto row = [](double before_tax, std::optional<std::string> currency) {
    auto invoice = std::make_shared<Invoice>();
    invoice->tgtcthue = before_tax;
    invoice->tgtthue = before_tax / 10;
    invoice->tgtttbso = before_tax * 1.1;
    invoice->dvtte = std::move(currency);
    return invoice;
  };
  const InvoiceList rows = {row(1000000, "VND"), row(100, "USD"), row(500000, std::nullopt), row(20.5, "USD"),
                            row(3, "EUR")};
  // The rows go straight into the table without a search, which gives full control over the
  // currencies.
  window.table->set_invoices(rows);
  const QString money_1500000 = "Tiền trước thuế: 1.500.000 · Thuế: 150.000 · Tổng tiền: 1.650.000";
  // The sums are worked out on a later turn of the event loop, so they are awaited here. An
  // invoice without a currency counts as đồng: 1,000,000 and 500,000 give the two invoices and
  // 1.500.000.
  QTRY_VERIFY(window.totals_label->text().contains("2 hóa đơn VND: " + money_1500000));
  const QStringList lines = window.totals_label->text().split('\n');
  // The đồng line comes first, without decimals; the others follow by currency code, not by order
  // of rows, with two decimals. For USD, 100 + 20.5 = 120.5, tax 10 + 2.05 = 12.05 and total 110 +
  // 22.55 = 132.55.
  QCOMPARE(lines, (QStringList{"2 hóa đơn VND: " + money_1500000,
                               "1 hóa đơn EUR: Tiền trước thuế: 3,00 · Thuế: 0,30 · Tổng tiền: 3,30",
                               "2 hóa đơn USD: Tiền trước thuế: 120,50 · Thuế: 12,05 · Tổng tiền: 132,55"}));
  // Row 1 is the invoice of 100 USD. Setting the check state through the model is what a click on
  // the check box amounts to, and the marked sums are up to date as soon as the call returns.
  window.table->model()->setData(window.table->model()->index(1, COLUMN_CHECK), Qt::Checked,
                                 Qt::CheckStateRole);
  QCOMPARE(window.totals_label->text().split('\n').last(),
           QString("Đã chọn 1 hóa đơn USD: Tiền trước thuế: 100,00 · Thuế: 10,00 · Tổng tiền: 110,00"));
  // Three currencies and a marked line make the longest text here. The label has to fit into the
  // window's normal width of 1000 instead of forcing a larger minimum.
  QVERIFY2(window.minimumSizeHint().width() <= 1000, "the sums must not widen the window");
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QVERIFY2(find_widget<QLineEdit>(window, "filter_input")->width() >= 240,
           "the sums must not squeeze the filter");
}

void TestSearchWindow::sums_count_by_status_with_cash_flags_and_the_vat_summary() {
  Setup setup;
  MessageBoxCloser closer;
  QTemporaryDir folder;
  SearchWindow& window = *setup.window;
  const auto purchase = InvoiceType::PURCHASE;
  // The patches have to come before the search, since the table only gets what the portal answers.
  // Statuses 4 and 6 are left out of the sums; the third record keeps a counted status and becomes
  // a cash purchase of 6,000,000. All three are put in đồng so that their effect lands in one
  // known line.
  setup.data.patch_list_record(purchase, false, 0, {{"tthai", 4}, {"dvtte", "VND"}});
  setup.data.patch_list_record(purchase, false, 1, {{"tthai", 6}, {"dvtte", "VND"}});
  setup.data.patch_list_record(purchase, false, 2,
                               {{"tthai", 1}, {"thtttoan", "TM"}, {"tgtttbso", 6000000}, {"dvtte", "VND"}});
  setup.search_and_wait();
  auto* totals_label = find_widget<QLabel>(window, "totals_label");
  const InvoiceList rows = window.table->all_invoices();
  const TotalsByCurrency counted = totals_by_currency(rows);
  const TotalsByCurrency raw = totals_by_currency(rows, true);
  // At least the two patched invoices are left out; the test does not depend on how many others
  // are.
  QVERIFY(counted.left_out >= 2);
  // Guards the test itself: if both ways of summing gave the same figure, the clicks on the check
  // box below would prove nothing.
  QVERIFY(raw.dong.before_tax.cents() != counted.dong.before_tax.cents());
  auto dong_sum = [](const TotalsByCurrency& totals) {
    return "Tiền trước thuế: " +
           QString::fromStdString(format_money_vn(totals.dong.before_tax.cents(), AmountCurrency::DONG));
  };
  // Only this first text has to be awaited; after the clicks below the label is already right when
  // click() returns.
  QTRY_VERIFY(totals_label->text().contains(dong_sum(counted)));
  // Said once, at the end of the first line, whatever the currencies.
  QVERIFY2(totals_label->text().split('\n').first().endsWith(
               QString(" · không tính %1 hóa đơn đã bị thay thế/hủy").arg(counted.left_out)),
           qPrintable(totals_label->text()));
  QCOMPARE(totals_label->text().count("không tính"), 1);
  // The portal's raw sums on request.
  auto* every_status = find_widget<QCheckBox>(window, "every_status_check");
  every_status->click();
  QVERIFY(totals_label->text().contains(dong_sum(raw)));
  QVERIFY(!totals_label->text().contains("không tính"));
  every_status->click();
  QVERIFY(totals_label->text().contains(dong_sum(counted)));

  // Cash purchases: the filter shows only the flagged rows, the large cash one among them.
  auto* cash_only = find_widget<QCheckBox>(window, "cash_only_check");
  QCOMPARE(cash_only->text(), QString("Chỉ hiện HĐ thanh toán tiền mặt từ 5 triệu"));
  QVERIFY(cash_only->isEnabled());
  cash_only->click();
  const InvoiceList cash = window.table->all_invoices();
  // Some rows have to remain and some have to go, otherwise a filter that does nothing, or hides
  // everything, would pass.
  QVERIFY(!cash.empty() && cash.size() < rows.size());
  for (int row = 0; row < window.table->model()->rowCount(); ++row) {
    QVERIFY(window.table->model()->notes_at(row).cash_review);
    QVERIFY(paid_in_cash(*window.table->model()->invoice_at(row)));
  }
  // The patched purchase of 6,000,000 lies above the 5 million named on the check box, so it must
  // be among the flagged rows.
  QVERIFY(
      std::any_of(cash.begin(), cash.end(), [](const InvoicePtr& row) { return row->tgtttbso == 6000000; }));
  // The filter is taken off before the VAT summary is opened, because the summary covers the shown
  // rows and is compared below with one made from all rows.
  cash_only->click();
  QCOMPARE(window.table->all_invoices().size(), rows.size());

  // The summary of the shown rows, and its workbook.
  setup.button("vat_summary_button")->click();
  // The click returns while the summary is still open, so it can be fetched as a child of the
  // window and used like any other widget.
  auto* dialog = window.findChild<VatSummaryDialog*>("vat_summary_dialog");
  QVERIFY(dialog);
  const VatSummary summary = summarize_vat(rows);
  // The rows of the rates table follow the order of the VatRate values, so the enum value serves
  // as the row number. Changing the order of one without the other breaks the checks below.
  const auto ten = static_cast<int>(VatRate::TEN);
  QCOMPARE(dialog->rates_table->item(ten, 0)->text(), QString("Thuế suất 10%"));
  QCOMPARE(dialog->rates_table->item(ten, 1)->text(),
           QString::fromStdString(format_count_vn(summary.row(VatRate::TEN).invoices)));
  QCOMPARE(
      dialog->rates_table->item(ten, 3)->text(),
      QString::fromStdString(format_money_vn(summary.row(VatRate::TEN).vat.cents(), AmountCurrency::DONG)));
  QCOMPARE(dialog->return_label->text(),
           "Tờ khai 01/GTGT: [23] Giá trị HHDV mua vào: " +
               QString::fromStdString(format_money_vn(summary.before_tax.cents(), AmountCurrency::DONG)) +
               " · [24] Thuế GTGT của HHDV mua vào: " +
               QString::fromStdString(format_money_vn(summary.vat.cents(), AmountCurrency::DONG)));
  QVERIFY(dialog->notes_label->text().contains(
      QString("Không tính %1 hóa đơn đã bị thay thế/hủy.").arg(summary.left_out)));
  QString suggested;
  // Stands in for the save dialog: it notes the offered file name and puts the file into the
  // temporary folder, whatever folder was offered.
  window.save_places->save_file_dialog = [&](QWidget*, const QString&, const QString& offered) {
    suggested = QFileInfo(offered).fileName();
    return folder.filePath(suggested);
  };
  dialog->export_button->click();
  // The export runs in the background. Both signs are awaited, since the box and the enabled
  // button need not come at the same moment.
  QTRY_VERIFY_WITH_TIMEOUT(dialog->export_button->isEnabled() && !closer.boxes().empty(), 20000);
  QCOMPARE(closer.boxes().back().title, QString("Tổng hợp thuế GTGT"));
  QVERIFY(suggested.contains("_TongHopThueGTGT_MuaVao 01-08-2026_31-08-2026.xlsx"));
  const XlsxWorkbook book(folder.filePath(suggested));
  // The cell has to hold the number itself, not a formatted text, so it is compared with the value
  // written to 16 significant digits.
  QCOMPARE(book.sheets[0].cell("D10").value, QString::number(summary.row(VatRate::TEN).vat.value(), 'g', 16));
  dialog->close_button->click();
}

void TestSearchWindow::filter_count_and_totals_labels() {
  Setup setup;
  MessageBoxCloser closer;
  SearchWindow& window = *setup.window;
  auto* table = find_widget<InvoiceTableView>(window, "table");
  auto* total_label = find_widget<QLabel>(window, "total_label");
  auto* totals_label = find_widget<QLabel>(window, "totals_label");
  auto* filter_input = find_widget<QLineEdit>(window, "filter_input");
  setup.search_and_wait();
  const InvoiceList rows = table->all_invoices();
  const int count = static_cast<int>(rows.size());
  QCOMPARE(total_label->text(), QString("Tổng số: %1 hóa đơn").arg(count));
  // Each currency is summed apart; the đồng line (or the one currency there is) holds these.
  auto main_part = [](const InvoiceList& list) {
    const TotalsByCurrency totals = totals_by_currency(list);
    // Falls back to the first foreign currency when there is no đồng invoice, so the list given
    // must not be empty.
    return totals.dong.count > 0 ? totals.dong : totals.foreign.begin()->second;
  };
  const InvoiceTotals all = main_part(rows);
  // The sums follow on the next turn of the loop, after the rows are painted.
  QTRY_VERIFY(totals_label->text().contains(
      "Tiền trước thuế: " +
      QString::fromStdString(format_money_vn(all.before_tax.cents(), AmountCurrency::DONG))));
  QVERIFY(!totals_label->text().contains("Đã chọn"));

  // Typing narrows the table and the count says how many are shown.
  const std::string code = *rows.front()->nbmst;
  // Typed key by key, as a user does, so the filter runs for every partial code and the table has
  // to end up right after the last one.
  QTest::keyClicks(filter_input, QString::fromStdString(code));
  const InvoiceList shown = table->all_invoices();
  // The list needs at least two seller codes for this to hold; a filter that matched every row
  // would show nothing.
  QVERIFY(!shown.empty() && static_cast<int>(shown.size()) < count);
  for (const auto& row : shown) QCOMPARE(*row->nbmst, code);
  QCOMPARE(total_label->text(), QString("Tổng số: %1 hóa đơn (đang lọc: %2)").arg(count).arg(shown.size()));
  find_widget<QPushButton>(window, "select_all_button")->click();
  // "Select all" marks only the rows that pass the filter, so the marked count equals the shown
  // count, not the whole result.
  QVERIFY(totals_label->text().contains(QString("Đã chọn %1: ").arg(shown.size())));
  QVERIFY2(window.minimumSizeHint().width() <= 1000, "the sums must not widen the window");
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QVERIFY2(find_widget<QLineEdit>(window, "filter_input")->width() >= 240,
           "the sums must not squeeze the filter");
  QVERIFY(totals_label->text().contains(
      "Tổng tiền: " +
      QString::fromStdString(format_money_vn(main_part(shown).to_pay.cents(), AmountCurrency::DONG))));

  // A new result clears the filter and the marks.
  setup.search_and_wait();
  QVERIFY(filter_input->text().isEmpty());
  // The same range is searched again in unchanged data, so the full count has to return once the
  // filter is cleared.
  QCOMPARE(table->model()->rowCount(), count);
  QCOMPARE(total_label->text(), QString("Tổng số: %1 hóa đơn").arg(count));
  QCOMPARE(closer.count(), 0);
}

// Covers both reasons for counting as not configured: no credentials at all, and an address that
// is only a placeholder even when credentials are given.
void TestSearchWindow::status_service_not_configured_data() {
  QTest::addColumn<QString>("address");  // "<fake>" for the local fake service
  QTest::addColumn<QString>("client_id");
  QTest::addColumn<QString>("api_key");
  QTest::addColumn<bool>("configured");
  QTest::newRow("no credentials") << "<fake>"
                                  << ""
                                  << "" << false;
  QTest::newRow("placeholder address") << "https://xinvoice.example"
                                       << "id"
                                       << "key" << false;
  // Written in capitals and with a subdomain, so comparing the whole address, or minding the case,
  // would not recognise the placeholder.
  QTest::newRow("placeholder subdomain") << "https://api.XINVOICE.example/v1"
                                         << "id"
                                         << "key" << false;
  // The key is enough; a missing client id alone does not switch the service off.
  QTest::newRow("a key alone") << "<fake>"
                               << ""
                               << "key" << true;
  QTest::newRow("both") << "<fake>"
                        << "id"
                        << "key" << true;
}

// Without credentials or with the placeholder address every lookup would fail under a
// summary that blames the server; the user is told what is missing instead.
void TestSearchWindow::status_service_not_configured() {
  QFETCH(QString, address);
  QFETCH(QString, client_id);
  QFETCH(QString, api_key);
  QFETCH(bool, configured);
  FakeTaxpayerService fake;
  const std::string url = address == "<fake>" ? fake.base_url() : address.toStdString();
  auto service = std::make_shared<TaxPayerService>(
      std::make_unique<XinvoiceClient>(url, nullptr, 2.0, client_id.toStdString(), api_key.toStdString()));
  QCOMPARE(service->is_configured(), configured);
  // The configured rows only check the answer of is_configured(). The window part below is about
  // the message for a service that is not.
  if (configured) return;

  Setup setup;
  // The setup's own window has no status service, so a second one is built on the same signed-in
  // manager and given the service under test.
  SearchWindow window(*setup.manager, service, nullptr);
  auto* search_button = find_widget<QPushButton>(window, "search_button");
  auto* check_mst_button = find_widget<QPushButton>(window, "check_mst_button");
  Setup::set_august(window);
  MessageBoxCloser closer;
  search_button->click();
  QTRY_VERIFY_WITH_TIMEOUT(search_button->isEnabled(), 20000);
  // With invoices in the table, the box below cannot be about having nothing to check.
  QVERIFY(find_widget<InvoiceTableView>(window, "table")->model()->rowCount() > 0);
  check_mst_button->click();
  QCOMPARE(closer.count(), 1);
  QCOMPARE(closer.boxes()[0].title, QString("Kiểm tra tình trạng NNT"));
  QCOMPARE(closer.boxes()[0].icon, QMessageBox::Information);
  QVERIFY(closer.boxes()[0].text.contains("chưa được cấu hình"));
  // The way to set it up is the settings dialog first; the environment is for administrators.
  const QString& told = closer.boxes()[0].text;
  QVERIFY(told.contains("⚙ Cài đặt"));
  // Both are present, so comparing the positions is enough to see that the settings dialog is
  // mentioned before the environment variable.
  QVERIFY(told.indexOf("⚙ Cài đặt") < told.indexOf("PHARNEL_XINVOICE_CLIENT_ID"));
  // Every setting the check needs is named, the address too.
  for (const char* setting :
       {"PHARNEL_XINVOICE_CLIENT_ID", "PHARNEL_XINVOICE_API_KEY", "PHARNEL_XINVOICE_URL"})
    QVERIFY2(closer.boxes()[0].text.contains(setting), setting);
  QVERIFY(check_mst_button->isEnabled());
  QVERIFY(!window.mst_progress_dialog());
  // The button was clicked but no lookup went out: the configuration is checked before the job
  // starts.
  QVERIFY(fake.requests().empty());
}

void TestSearchWindow::initTestCase() {
  // The window keeps its size, columns and folders in the user's settings: never the real ones.
  use_private_settings();
}

void TestSearchWindow::cancel_in_a_progress_box_stops_its_job_and_says_so_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("dialog");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("said");  // how the box begins; "<folder>" is the folder chosen
  QTest::newRow("search") << "search_button"
                          << "progress_dialog"
                          << "Tra cứu hóa đơn"
                          << "Đã hủy.";
  QTest::newRow("check") << "check_mst_button"
                         << "mst_progress_dialog"
                         << "Kiểm tra tình trạng NNT"
                         << "Đã hủy.";
  QTest::newRow("detail") << "export_detail_button"
                          << "detail_progress_dialog"
                          << "Xuất Chi tiết sản phẩm"
                          << "Đã hủy. Chưa ghi file nào.";
  // The batch's own account of what it wrote before the stop.
  QTest::newRow("PDF") << "export_pdf_button"
                       << "pdf_progress_dialog"
                       << "Lưu PDF hóa đơn"
                       << "Đã lưu 0 tệp PDF vào thư mục:\n<folder>";
}

// What a stopped job asked and left is tests/workspace/tst_search_jobs'; here "Hủy" reaches
// the job, the box says so, and the table keeps its rows.
void TestSearchWindow::cancel_in_a_progress_box_stops_its_job_and_says_so() {
  QFETCH(QString, button);
  QFETCH(QString, dialog);
  QFETCH(QString, title);
  QFETCH(QString, said);
  // Searched already and with a status service, as the check job and the exports need rows and the
  // check needs a service to ask.
  SearchedWindow setup(20, 5, SignedInOptions{});
  SearchWindow& window = *setup.window;
  QTemporaryDir folder;
  // Both choosers are replaced in every row, though a row uses one of them at most: the folder for
  // the PDF batch, the file name for the detail export.
  window.save_places->choose_folder = [&](QWidget*, const QString&, const QString&) { return folder.path(); };
  window.save_places->save_file_dialog = [&](QWidget*, const QString&, const QString&) {
    return folder.filePath("chi-tiet.xlsx");
  };
  MessageBoxCloser closer;
  const InvoiceList before = window.table->all_invoices();
  QVERIFY(!before.empty());
  window.table->select_all();
  // Every seller is known and active, so a note left in the table at the end could only come from
  // a check whose results should have been dropped.
  for (const auto& row : before) setup.status.add_taxpayer(row->nbmst.value(), "NNT đang hoạt động");
  // The delays keep the first request under way long enough for the cancel button to be clicked in
  // the middle of the job.
  setup.data.set_answer_delay(0.2);
  setup.status.set_delay(0.2);
  setup.button(qPrintable(button))->click();
  QVERIFY(!setup.button(qPrintable(button))->isEnabled());
  auto* progress = window.findChild<ProgressDialog*>(dialog);
  QVERIFY(progress);
  // Cancelling waits until a service has been asked, so that a working job is stopped and not one
  // still waiting to start. Which of the two services is asked depends on the job.
  QTRY_VERIFY_WITH_TIMEOUT(!setup.portal.server().requests().empty() || !setup.status.requests().empty(),
                           20000);
  std::vector<Job*> running = window.controller().jobs().running();
  QCOMPARE(running.size(), 1u);
  find_widget<QPushButton>(*progress, "cancel_button")->click();
  // Read directly after the click, before the event loop runs again, while the job behind the
  // pointer still exists.
  QVERIFY(running.front()->cancelled());
  QTRY_VERIFY_WITH_TIMEOUT(setup.button(qPrintable(button))->isEnabled(), 30000);
  // A second wait, because the button may be enabled before the box has been shown and closed.
  QTRY_COMPARE_WITH_TIMEOUT(closer.count(), 1, 20000);
  QCOMPARE(closer.boxes()[0].title, title);
  QVERIFY2(closer.boxes()[0].text.startsWith(QString(said).replace("<folder>", folder.path())),
           qPrintable(closer.boxes()[0].text));
  if (button == "export_pdf_button") QVERIFY(closer.boxes()[0].text.contains("\n\nĐã hủy: "));
  QCOMPARE(window.table->all_invoices(), before);
  // All notes have to equal a fresh CheckNote: a cancelled check leaves no partial results, not
  // even for sellers already answered.
  for (int row = 0; row < window.table->model()->rowCount(); ++row)
    QCOMPARE(window.table->model()->notes_at(row).check, CheckNote{});
  QVERIFY(!window.progress_dialog() && !window.mst_progress_dialog() && !window.pdf_progress_dialog() &&
          !window.detail_progress_dialog());
}

// Each window has its own scope, as a window stores its layout on closing and reads it when built.
// The second therefore shows what the first left, and the third what the second left.
void TestSearchWindow::window_and_columns_are_remembered() {
  FakePortal portal;
  SessionManager manager(portal.make_client());
  const QRect placed(30, 40, 1100, 650);
  QByteArray geometry;
  QByteArray header_state;
  {
    SearchWindow first(manager);
    first.show();
    QVERIFY(QTest::qWaitForWindowExposed(&first));
    first.setGeometry(placed);
    QHeaderView* header = first.table->horizontalHeader();
    // resizeSection counts columns by their fixed number, while moveSection below takes places on
    // screen for both arguments; hence the visualIndex call in only one of them.
    header->resizeSection(2, 321);
    header->moveSection(header->visualIndex(5), 1);  // positions are visual: "Thay đổi" sits at 2
    // Taken before closing, to have something to compare the stored bytes with.
    geometry = first.saveGeometry();
    header_state = header->saveState();
    first.close();
  }
  QCOMPARE(user_settings()->value("search_window/geometry").toByteArray(), geometry);
  {
    SearchWindow second(manager);
    // Qt fits a restored window into the screen; a screen as small as the offscreen one shrinks it.
    if (second.screen()->availableGeometry().contains(placed)) QCOMPARE(second.geometry(), placed);
    QHeaderView* header = second.table->horizontalHeader();
    // The second window has not been shown yet, so width and order are already restored by its
    // constructor.
    QCOMPARE(header->sectionSize(2), 321);
    QCOMPARE(header->visualIndex(5), 1);
    // The whole saved state is compared byte for byte, which covers the columns that were not
    // touched as well.
    QCOMPARE(header->saveState(), header_state);
    QVERIFY(!second.isMaximized());
    second.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    second.close();
  }
  {
    SearchWindow third(manager);
    // The third window is never shown; that the flag is set shows the maximized state was stored
    // along with the geometry.
    QVERIFY(third.windowState() & Qt::WindowMaximized);
  }
  user_settings()->remove("search_window");  // the later tests start as a first start does
}

void TestSearchWindow::save_dialogs_start_in_the_last_folder_of_their_kind() {
  QTemporaryDir folder;
  // A home of its own, with its documents folder.
  const QByteArray real_home = qgetenv("HOME");
  // A failed QVERIFY returns from the function at once, so the real HOME is put back by a guard
  // instead of a last line that might not be reached.
  const auto restore_home = qScopeGuard([&] { qputenv("HOME", real_home); });
  // Set before the window exists and before the documents folder is asked for, since both have to
  // see the new home.
  qputenv("HOME", folder.filePath("home").toUtf8());
  QVERIFY(QDir().mkpath(folder.filePath("home/Documents")));
  Setup setup;
  MessageBoxCloser closer;
  SearchWindow& window = *setup.window;
  setup.search_and_wait();
  window.table->select_all();
  QStringList offered;
  QString answer;
  // Every dialog is noted as "caption | path". An empty answer stands for a cancelled dialog, so a
  // test step can look at the offer without exporting anything.
  window.save_places->save_file_dialog = [&](QWidget*, const QString& caption, const QString& suggested) {
    offered << caption + " | " + suggested;
    return answer.isEmpty() ? QString() : QDir(answer).filePath(QFileInfo(suggested).fileName());
  };
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // First time: the user's documents, never the folder the program started in.
  window.export_list_button->click();
  window.export_detail_button->click();
  // Each click adds one entry, and the numbers used below follow from that: 0 and 1 are the first
  // offers, 2 is the list that gets saved, 3 and 4 the offers after it, 5 the one without a
  // documents folder.
  QCOMPARE(offered.size(), 2);
  QVERIFY2(offered[0].startsWith("Xuất Danh sách hóa đơn | " + documents + "/"), qPrintable(offered[0]));
  QVERIFY2(offered[1].startsWith("Xuất Chi tiết sản phẩm | " + documents + "/"), qPrintable(offered[1]));
  QVERIFY(offered[0].endsWith(".xlsx") && offered[1].endsWith(".xlsx"));
  // A list workbook saved elsewhere: the next list export starts there, the detail one does not.
  QVERIFY(QDir(folder.path()).mkdir("lists"));
  // From here the dialog is accepted, with the offered file name in this folder.
  answer = folder.filePath("lists");
  window.export_list_button->click();
  QTRY_VERIFY_WITH_TIMEOUT(window.export_list_button->isEnabled() && closer.count() == 1, 20000);
  QVERIFY(closer.boxes()[0].text.startsWith("Đã xuất file thành công"));
  // Back to cancelling, so the next two clicks only show where each dialog would start and do not
  // change the remembered folders.
  answer.clear();
  window.export_list_button->click();
  window.export_detail_button->click();
  QVERIFY2(offered[3].startsWith("Xuất Danh sách hóa đơn | " + folder.filePath("lists") + "/"),
           qPrintable(offered[3]));
  QVERIFY2(offered[4].startsWith("Xuất Chi tiết sản phẩm | " + documents + "/"), qPrintable(offered[4]));
  // Without a documents folder: the home folder, never the folder the program started in.
  QVERIFY(QDir(documents).removeRecursively());
  window.export_detail_button->click();
  QCOMPARE(offered.size(), 6);
  // The part after the separator is the offered path, and absolutePath() takes the file name off
  // it.
  QCOMPARE(QFileInfo(offered[5].section(" | ", 1)).absolutePath(), folder.filePath("home"));
}

void TestSearchWindow::success_box_opens_the_file_or_its_folder_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("opened");  // "<file>", "<folder>" or nothing
  QTest::addColumn<bool>("handled");    // the desktop has a program for it
  QTest::newRow("OK") << ""
                      << "" << true;
  QTest::newRow("open the file") << "open_file_button"
                                 << "<file>" << true;
  QTest::newRow("open the folder") << "open_folder_button"
                                   << "<folder>" << true;
  // Without a program for it, the user is told where the file is instead of nothing at all.
  QTest::newRow("no program for the file") << "open_file_button"
                                           << "<file>" << false;
  QTest::newRow("no program for the folder") << "open_folder_button"
                                             << "<folder>" << false;
}

void TestSearchWindow::success_box_opens_the_file_or_its_folder() {
  QFETCH(QString, button);
  QFETCH(QString, opened);
  QFETCH(bool, handled);
  QTemporaryDir folder;
  const QString path = folder.filePath("hoa-don.xlsx");
  Setup setup;
  SearchWindow& window = *setup.window;
  std::vector<QUrl> urls;
  // Replaces the call to the desktop: it records what would have been opened and answers as the
  // row demands, so no program is started.
  window.open_url = [&](const QUrl& url) {
    urls.push_back(url);
    return handled;
  };
  QStringList buttons;
  MessageBoxCloser closer([&](const ShownBox&) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The closer also runs for the second box, the one saying that no program was found. Returning
    // here keeps the button list of the first box and does not look for an open button where there
    // is none.
    if (!buttons.isEmpty()) return;
    for (auto* each : box->buttons()) buttons << each->text();
    if (!button.isEmpty()) find_widget<QPushButton>(*box, button)->click();
  });
  // The handler is called directly with a path where no file was written; only the box and the
  // address to open matter here.
  window._on_export_list_success(path.toStdString());
  // A refused opening brings a second box on top of the success box; with "OK" or a program at
  // hand there is just the first.
  QCOMPARE(closer.count(), handled ? 1 : 2);
  if (!handled) {
    const QString where =
        opened == "<file>" ? "tệp. Tệp nằm ở:\n" + path : "thư mục. Thư mục nằm ở:\n" + folder.path();
    QCOMPARE(closer.boxes()[1].text, "Không tìm thấy chương trình để mở " + where);
  }
  QCOMPARE(closer.boxes()[0].text, "Đã xuất file thành công:\n" + path);
  QVERIFY2(buttons.contains("Đồng ý") && buttons.contains("Mở file") && buttons.contains("Mở thư mục"),
           qPrintable(buttons.join(", ")));
  if (opened.isEmpty()) {
    QVERIFY(urls.empty());
  } else {
    QCOMPARE(urls.size(), 1u);
    // The folder is the one that holds the file, without the file name, and both forms have to be
    // proper file URLs.
    QCOMPARE(urls[0], QUrl::fromLocalFile(opened == "<file>" ? path : folder.path()));
  }
}

void TestSearchWindow::marked_sums_and_banner_do_not_move_the_table() {
  Setup setup;
  MessageBoxCloser closer;
  SearchWindow& window = *setup.window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  setup.search_and_wait();
  auto* totals_label = find_widget<QLabel>(window, "totals_label");
  QTRY_VERIFY(!totals_label->text().isEmpty());
  // Measured once the sums are there, so that their first appearance does not count as a move.
  // Only the marked line and the banner come after it.
  const QRect table_at = window.table->geometry();
  window.table->select_all();
  QTRY_VERIFY(totals_label->text().contains("Đã chọn"));
  window.promo_banner->show_promo();
  QVERIFY(window.promo_banner->isVisible());
  // Layout changes are carried out by the event loop; without this turn the geometry would be
  // compared before a shift could have happened.
  QApplication::processEvents();
  QCOMPARE(window.table->geometry(), table_at);
}

void TestSearchWindow::boxes_and_the_confirmation_in_vietnamese() {
  Setup setup;
  MessageBoxCloser closer;  // closes a box without choosing, as Escape does
  // Nothing has been searched, so there is nothing to export and the click leads to a plain
  // message with a single button.
  setup.button("export_list_button")->click();
  QCOMPARE(closer.count(), 1);
  QCOMPARE(closer.boxes()[0].buttons, QStringList{"Đồng ý"});
  // The window's own confirmation, unanswered: nothing is cleared.
  setup.button("clear_store_button")->click();
  QCOMPARE(closer.count(), 2);
  QCOMPARE(closer.boxes()[1].title, QString("Xóa chi tiết đã lưu"));
  QCOMPARE(closer.boxes()[1].buttons, (QStringList{"Có", "Không"}));
  // The user is told that the damaged copies set aside go too.
  QVERIFY2(closer.boxes()[1].text.contains("*.damaged-*"), qPrintable(closer.boxes()[1].text));
  QVERIFY(setup.button("clear_store_button")->isEnabled());
  // Gives a late box time to appear. None may follow, as an unanswered confirmation counts as
  // "Không".
  QTest::qWait(50);
  QCOMPARE(closer.count(), 2);
}

void TestSearchWindow::status_over_nine_digits_names_the_limit() {
  Setup setup;
  MessageBoxCloser closer;
  find_widget<QLineEdit>(*setup.window, "status_input")->setText("1234567890");
  setup.button("search_button")->click();
  QCOMPARE(closer.count(), 1);
  QCOMPARE(closer.boxes()[0].title, QString("Bộ lọc không hợp lệ"));
  QVERIFY2(closer.boxes()[0].text.contains("không quá 9 chữ số"), qPrintable(closer.boxes()[0].text));
  QVERIFY(setup.portal.server().requests().empty());
  // Nine digits are a status.
  find_widget<QLineEdit>(*setup.window, "status_input")->setText("123456789");
  // The other side of the limit, checked on the filter itself so that no search has to run.
  QCOMPARE(setup.window->_build_filter().status, std::optional<std::string>("123456789"));
}

void TestSearchWindow::nothing_to_fetch_when_every_marked_row_is_stored() {
  Setup setup;
  MessageBoxCloser closer;
  QTemporaryDir folder;
  SearchWindow& window = *setup.window;
  window.save_places->save_file_dialog = [&](QWidget*, const QString&, const QString& suggested) {
    return folder.filePath(QFileInfo(suggested).fileName());  // offered in the last folder of its kind
  };
  setup.search_and_wait();
  setup.button("select_all_button")->click();
  const int marked = static_cast<int>(window.table->selected_invoices().size());
  // Keeps the export busy, so its dialog is still open while the two reports below are made by
  // hand.
  setup.data.set_answer_delay(0.2);
  setup.button("export_detail_button")->click();
  ProgressDialog* dialog = find_widget<ProgressDialog>(window, "detail_progress_dialog");
  auto* status = find_widget<QLabel>(*dialog, "status_label");
  window._on_details_stored(marked, marked);
  QCOMPARE(status->text(),
           QString("Đang xử lý... %1/%1 hóa đơn đã có chi tiết lưu trên máy, không cần tải thêm "
                   "hóa đơn nào.")
               .arg(marked));
  // Two fewer stored than marked: with 20 marked the text says 18/20 and that 2 are left to fetch.
  window._on_details_stored(marked - 2, marked);
  QCOMPARE(status->text(),
           QString("Đang xử lý... %1/%2 hóa đơn đã có chi tiết lưu trên máy, chỉ tải 2 hóa đơn còn lại.")
               .arg(marked - 2)
               .arg(marked));
  // The real export is allowed to finish before the test ends, so the window is not taken down
  // under a running job.
  QTRY_VERIFY_WITH_TIMEOUT(setup.button("export_detail_button")->isEnabled(), 30000);
  QCOMPARE(closer.boxes().back().title, QString("Xuất Chi tiết sản phẩm"));
}

void TestSearchWindow::save_dialog_and_calendars_in_vietnamese() {
  Setup setup;
  MessageBoxCloser closer;
  SearchWindow& window = *setup.window;
  setup.search_and_wait();
  QString caption;
  QStringList labels;
  QStringList selected;
  QStringList filters;
  // The window's own save dialog (Qt's, offscreen): looked at, then cancelled.
  QTimer::singleShot(50, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    caption = dialog->windowTitle();
    for (auto label : {QFileDialog::LookIn, QFileDialog::FileName, QFileDialog::FileType, QFileDialog::Accept,
                       QFileDialog::Reject})
      labels << dialog->labelText(label);
    selected = dialog->selectedFiles();
    filters = dialog->nameFilters();
    // Closes the dialog and so lets the click below return.
    dialog->reject();
  });
  setup.button("export_list_button")->click();
  QCOMPARE(caption, QString("Xuất Danh sách hóa đơn"));
  QCOMPARE(labels, (QStringList{"Thư mục:", "Tên tệp:", "Loại tệp:", "Lưu", "Hủy"}));
  QCOMPARE(filters, QStringList{"Excel Files (*.xlsx)"});
  const auto rows = window.table->all_invoices();
  // In a purchase list the company itself is the buyer, so the name is built from nmmst of the
  // first row and from the two dates searched.
  const std::string suggested =
      default_list_export_filename(rows.front()->nmmst, Date{std::chrono::year{2026} / 8 / 1},
                                   Date{std::chrono::year{2026} / 8 / 31}, InvoiceType::PURCHASE);
  QCOMPARE(selected.size(), 1);
  QCOMPARE(QFileInfo(selected.front()).fileName(), QString::fromStdString(suggested));
  // Cancelled: nothing written, nothing said.
  QVERIFY(setup.button("export_list_button")->isEnabled());
  QCOMPARE(closer.count(), 0);

  for (const char* name : {"from_date_edit", "to_date_edit"}) {
    auto* edit = find_widget<QDateEdit>(window, name);
    QCOMPARE(edit->calendarWidget()->locale().language(), QLocale::Vietnamese);
    QCOMPARE(edit->displayFormat(), QString("dd/MM/yyyy"));
  }
  QCOMPARE(find_widget<QDateEdit>(window, "from_date_edit")->text(), QString("01/08/2026"));
}

namespace {

// A window of a signed-in company that remembers its searches in a file of its own.
struct Remembering : SearchedWindow {
  // Differs from Setup by the remember option alone; without it a search has no earlier one to be
  // compared with.
  Remembering() : SearchedWindow(20, 5, {.remember = true, .timeout = 0.5, .status = false}, false) {}

  QLabel* line() { return find_widget<QLabel>(*window, "changes_label"); }

  // Searches the range and waits until the comparison is told (or given up).
  void search(QDate from, QDate to) {
    find_widget<QDateEdit>(*window, "from_date_edit")->setDate(from);
    find_widget<QDateEdit>(*window, "to_date_edit")->setDate(to);
    auto* button = find_widget<QPushButton>(*window, "search_button");
    button->click();
    // The end of the search itself. The comparison with the stored search can still be running at
    // this point, hence the second wait.
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 20000);
    // The comparison has ended when the bar is hidden, because it was given up, or when its text
    // no longer says that it is comparing.
    QTRY_VERIFY_WITH_TIMEOUT(find_widget<QWidget>(*window, "changes_bar")->isHidden() ||
                                 !line()->text().startsWith("Đang so sánh"),
                             20000);
  }
};

}  // namespace

// What each month is compared with is tests/workspace/tst_search_controller's; here the line
// and the mark say it.
void TestSearchWindow::a_long_search_compares_each_month_with_its_own_days() {
  Remembering remembering;
  remembering.search(QDate(2026, 8, 1), QDate(2026, 8, 31));
  QCOMPARE(remembering.line()->text(),
           QString("Lần tra cứu đầu tiên cho khoảng ngày này: chưa có gì để so sánh."));
  // Changed between the two searches, so the stored August still has the old tax and exactly this
  // invoice differs.
  remembering.data.patch_list_record(InvoiceType::PURCHASE, true, 1, {{"tgtthue", 4321}});
  remembering.search(QDate(2026, 7, 15), QDate(2026, 8, 31));
  const QString text = remembering.line()->text();
  QVERIFY2(text.startsWith("So với lần tra cứu trước ("), qPrintable(text));
  // 15 to 31 July are 17 days never searched before. Their invoices are not counted as new,
  // because there is nothing to compare them with; only August is compared, and there one invoice
  // changed.
  QVERIFY2(text.endsWith("): 0 mới, 1 đã đổi, 0 không còn; 17 ngày tra cứu lần đầu"), qPrintable(text));
  const InvoiceTableModel& model = *remembering.window->table->model();
  QStringList marks;
  for (int row = 0; row < model.rowCount(); ++row) {
    // The mark itself is short; the tooltip tells the old and the new value, and an empty one
    // means an unmarked row.
    const QString mark = model.data(model.index(row, COLUMN_CHANGE), Qt::ToolTipRole).toString();
    if (!mark.isEmpty()) marks << mark;
  }
  QCOMPARE(marks.size(), 1);
  QVERIFY2(marks.front().startsWith("Đã đổi so với lần tra cứu trước:\nThuế: "), qPrintable(marks.front()));
  QVERIFY2(marks.front().endsWith(" → 4.321,00"), qPrintable(marks.front()));
  QVERIFY2(remembering.window->minimumSizeHint().width() <= 1000, "the line must not widen the window");
}

void TestSearchWindow::a_store_that_cannot_be_written_leaves_the_rows_without_marks() {
  Remembering remembering;
  MessageBoxCloser closer;
  remembering.search(QDate(2026, 8, 1), QDate(2026, 8, 31));
  QVERIFY(!find_widget<QWidget>(*remembering.window, "changes_bar")->isHidden());
  QCOMPARE(remembering.line()->text(),
           QString("Lần tra cứu đầu tiên cho khoảng ngày này: chưa có gì để so sánh."));
  // Gives the second search something to report: with a working store this invoice would be
  // counted as gone.
  remembering.data.drop_record(InvoiceType::PURCHASE, false, 0);
  const QString journal = remembering.store_path() + "-wal";
  // A directory takes the name of the log file, so opening the log fails regardless of file
  // permissions.
  QVERIFY(QDir().mkpath(journal));  // SQLite cannot write its write-ahead log
  remembering.search(QDate(2026, 8, 1), QDate(2026, 8, 31));
  const InvoiceTableModel& model = *remembering.window->table->model();
  // The rows are those of the new answer, without the dropped invoice: the failing store costs the
  // comparison, not the search.
  QCOMPARE(model.rowCount(), 24);
  QCOMPARE(find_widget<QLabel>(*remembering.window, "total_label")->text(), QString("Tổng số: 24 hóa đơn"));
  // Shown after the first search and hidden now, so the line of the earlier comparison does not
  // stay beside rows it does not belong to.
  QVERIFY(find_widget<QWidget>(*remembering.window, "changes_bar")->isHidden());
  for (int row = 0; row < model.rowCount(); ++row)
    QVERIFY(!model.data(model.index(row, COLUMN_CHANGE)).isValid());
  QCOMPARE(closer.count(), 0);
}

// Supplies main() with the application object that widgets need. The moc output has to be included
// below, because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestSearchWindow)
#include "tst_search_window.moc"
