#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

#include "app/ui/invoice_table.h"
#include "app/ui/search_window.h"
#include "config.h"
#include "support/fake_invoice_data.h"
#include "support/fake_portal.h"
#include "support/fake_taxpayer_service.h"
#include "support/message_box_closer.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

struct Setup {
  FakePortal portal;
  FakeInvoiceData data{small_month()};
  std::unique_ptr<SessionManager> manager;
  std::unique_ptr<SearchWindow> window;

  static FakeInvoiceDataSettings small_month() {
    FakeInvoiceDataSettings settings;
    settings.purchase_regular = 20;
    settings.purchase_pos = 5;
    settings.first_day = std::chrono::sys_days{std::chrono::year{2026} / 8 / 1};
    settings.days = 31;
    return settings;
  }

  Setup() {
    data.install(portal.server());
    manager = std::make_unique<SessionManager>(portal.make_client(0.5));
    window = std::make_unique<SearchWindow>(*manager, std::make_shared<TaxPayerService>());
    window->from_date_edit->setDate(QDate(2026, 8, 1));
    window->to_date_edit->setDate(QDate(2026, 8, 31));
  }

  void search_and_wait() {
    window->search_button->click();
    QTRY_VERIFY_WITH_TIMEOUT(window->search_button->isEnabled(), 20000);
  }
};

QStringList widget_texts(QLayout* row) {
  QStringList texts;
  for (int i = 0; i < row->count(); ++i) {
    QWidget* widget = row->itemAt(i)->widget();
    if (!widget) {
      texts << "<stretch>";
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      texts << label->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      texts << button->text();
    } else {
      texts << widget->metaObject()->className();
    }
  }
  return texts;
}

}  // namespace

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
  void status_service_not_configured_data();
  void status_service_not_configured();
};

void TestSearchWindow::initial_state_and_layout() {
  FakePortal portal;
  SessionManager manager(portal.make_client());
  SearchWindow window(manager);
  QCOMPARE(window.windowTitle(), QString::fromStdString(APP_TITLE));
  QCOMPARE(window.size(), QSize(1000, 640));
  auto* layout = qobject_cast<QVBoxLayout*>(window.layout());
  QCOMPARE(layout->count(), 6);
  QCOMPARE(widget_texts(layout->itemAt(0)->layout()),
           (QStringList{"Loại:", "Mua vào", "Bán ra", "Từ ngày:", "QDateEdit", "Đến ngày:", "QDateEdit",
                        "Trạng thái (ttxly):", "QLineEdit", "🔍 TRA CỨU"}));
  QCOMPARE(widget_texts(layout->itemAt(1)->layout()),
           (QStringList{"Tổng số: 0 hóa đơn", "<stretch>", "☑ Chọn tất cả", "☐ Bỏ chọn",
                        "📊 Xuất Danh sách hóa đơn", "📦 Xuất Chi tiết sản phẩm",
                        "⚠️ Kiểm tra tình trạng NNT"}));
  QCOMPARE(layout->itemAt(2)->widget(), static_cast<QWidget*>(window.promo_banner));
  QCOMPARE(layout->itemAt(3)->layout()->itemAt(0)->widget(), static_cast<QWidget*>(window.filter_input));
  QCOMPARE(layout->itemAt(3)->layout()->itemAt(1)->widget(), static_cast<QWidget*>(window.totals_label));
  QCOMPARE(layout->itemAt(3)->layout()->itemAt(2)->widget(),
           static_cast<QWidget*>(window.clear_store_button));
  QCOMPARE(window.filter_input->placeholderText(), QString("Lọc: MST, tên, số hóa đơn…"));
  QCOMPARE(layout->itemAt(4)->widget(), static_cast<QWidget*>(window.table));
  QVERIFY(qobject_cast<QLabel*>(layout->itemAt(5)->widget()));

  QVERIFY(window.purchase_radio->isChecked());
  QVERIFY(!window.sold_radio->isChecked());
  const QDate today = QDate::currentDate();
  QCOMPARE(window.from_date_edit->date(), QDate(today.year(), today.month(), 1));
  QCOMPARE(window.to_date_edit->date(), today);
  QCOMPARE(window.from_date_edit->displayFormat(), QString("dd/MM/yyyy"));
  QVERIFY(window.from_date_edit->calendarPopup() && window.to_date_edit->calendarPopup());
  QCOMPARE(window.status_input->placeholderText(), QString("Để trống = tất cả"));
  QCOMPARE(window.status_input->width(), 80);
  QVERIFY(window.promo_banner->isHidden());
  QCOMPARE(window.table->model()->rowCount(), 0);
  QVERIFY(!window.progress_dialog() && !window.detail_progress_dialog() && !window.mst_progress_dialog());
}

void TestSearchWindow::status_filter_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("status");  // "<none>" for no status, "<error>" for a refused text
  QTest::newRow("trimmed") << " 5 "
                           << "5";
  QTest::newRow("empty") << ""
                         << "<none>";
  QTest::newRow("blank") << "   "
                         << "<none>";
  QTest::newRow("another clause") << "5;nbmst==0101234567"
                                  << "<error>";
  QTest::newRow("two codes") << "5,6"
                             << "<error>";
  QTest::newRow("words") << "tất cả"
                         << "<error>";
  QTest::newRow("negative") << "-1"
                            << "<error>";
  QTest::newRow("too long") << "1234567890"
                            << "<error>";
}

void TestSearchWindow::status_filter() {
  QFETCH(QString, typed);
  QFETCH(QString, status);
  FakePortal portal;
  SessionManager manager(portal.make_client());
  SearchWindow window(manager);
  window.sold_radio->setChecked(true);
  window.from_date_edit->setDate(QDate(2026, 9, 2));
  window.to_date_edit->setDate(QDate(2026, 8, 15));  // a start after the end is sent as chosen
  window.status_input->setText(typed);
  if (status == "<error>") {
    QVERIFY_THROWS_EXCEPTION(ValueError, window._build_filter());
    return;
  }
  const InvoiceSearchFilter filter = window._build_filter();
  QCOMPARE(filter.from_date, std::string("02/09/2026"));
  QCOMPARE(filter.to_date, std::string("15/08/2026"));
  QVERIFY(filter.invoice_type == InvoiceType::SOLD);
  QCOMPARE(QString::fromStdString(filter.status.value_or("<none>")), status);
}

void TestSearchWindow::invalid_status_warns_and_sends_nothing() {
  Setup setup;
  MessageBoxCloser closer;
  setup.window->status_input->setText("5;nbmst==1");
  setup.window->search_button->click();
  QCOMPARE(closer.count(), 1);
  QCOMPARE(closer.boxes()[0].title, QString("Bộ lọc không hợp lệ"));
  QVERIFY(closer.boxes()[0].text.contains("số nguyên"));
  QCOMPARE(closer.boxes()[0].icon, QMessageBox::Warning);
  QVERIFY(setup.window->search_button->isEnabled());
  QVERIFY(!setup.window->progress_dialog());
  QVERIFY(setup.portal.server().requests().empty());
}

void TestSearchWindow::own_and_counterparty_codes() {
  auto record = std::make_shared<Invoice>();
  record->nbmst = "0100000001";
  record->nmmst = "0312345678";
  auto consumer = std::make_shared<Invoice>();
  consumer->nbmst = "0312345678";
  consumer->nmmst = "";
  QVERIFY(!SearchWindow::_infer_own_mst({}, InvoiceType::SOLD));
  QCOMPARE(SearchWindow::_infer_own_mst({record, consumer}, InvoiceType::SOLD),
           std::optional<std::string>("0100000001"));
  QCOMPARE(SearchWindow::_infer_own_mst({record, consumer}, InvoiceType::PURCHASE),
           std::optional<std::string>("0312345678"));
  QCOMPARE(SearchWindow::_counterparty_mst(*record, InvoiceType::PURCHASE),
           std::optional<std::string>("0100000001"));
  QCOMPARE(SearchWindow::_counterparty_mst(*record, InvoiceType::SOLD),
           std::optional<std::string>("0312345678"));
  QVERIFY(!SearchWindow::_counterparty_mst(*consumer, InvoiceType::SOLD));  // empty counts as none
  QVERIFY(!SearchWindow::_counterparty_mst(Invoice{}, InvoiceType::PURCHASE));
}

void TestSearchWindow::check_summary_data() {
  QTest::addColumn<int>("risky");
  QTest::addColumn<int>("failed");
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
  QTest::newRow("all active") << 0 << 0 << "Đã kiểm tra 3 NNT." << false;
  QTest::newRow("risky") << 4 << 0 << "Đã kiểm tra 3 NNT." + risky_note << true;
  QTest::newRow("failed") << 0 << 1 << "Đã kiểm tra 3 NNT." + failed_note << true;
  QTest::newRow("both") << 4 << 1 << "Đã kiểm tra 3 NNT." + risky_note + failed_note << true;
}

void TestSearchWindow::check_summary() {
  QFETCH(int, risky);
  QFETCH(int, failed);
  QFETCH(QString, text);
  QFETCH(bool, warning);
  const auto [summary, is_warning] = _mst_check_summary(3, risky, failed);
  QCOMPARE(summary, text);
  QCOMPARE(is_warning, warning);
}

void TestSearchWindow::grouping_data() {
  QTest::addColumn<qlonglong>("value");
  QTest::addColumn<QString>("text");
  QTest::newRow("0") << 0LL << "0";
  QTest::newRow("999") << 999LL << "999";
  QTest::newRow("1000") << 1000LL << "1.000";
  QTest::newRow("12345") << 12345LL << "12.345";
  QTest::newRow("1234567") << 1234567LL << "1.234.567";
  QTest::newRow("-1234") << -1234LL << "-1.234";
}

void TestSearchWindow::grouping() {
  QFETCH(qlonglong, value);
  QFETCH(QString, text);
  QCOMPARE(_group_thousands(value), text);
}

void TestSearchWindow::search_progress_then_failure_keeps_earlier_rows() {
  Setup setup;
  MessageBoxCloser closer;
  SearchWindow& window = *setup.window;
  setup.data.set_answer_delay(0.2);
  window.search_button->click();
  QVERIFY(!window.search_button->isEnabled());
  QVERIFY(window.progress_dialog() && window.progress_dialog()->isVisible());
  QCOMPARE(window.progress_dialog()->windowTitle(), QString("Đang tra cứu hóa đơn"));
  QCOMPARE(window.progress_dialog()->status_label->text(), QString("Đang tải trang đầu tiên..."));
  QCOMPARE(window.progress_dialog()->progress_bar->maximum(), 0);  // busy until a page arrives
  // Reports reach the dialog; a total of 0 still gives a usable range.
  window._on_search_progress(0, 0);
  QCOMPARE(window.progress_dialog()->progress_bar->maximum(), 1);
  QTRY_VERIFY_WITH_TIMEOUT(window.progress_dialog() && window.progress_dialog()->progress_bar->maximum() > 1,
                           20000);
  QVERIFY(window.progress_dialog()->detail_label->text().startsWith("Đã tải "));
  QTRY_VERIFY_WITH_TIMEOUT(window.search_button->isEnabled(), 20000);
  QVERIFY(!window.progress_dialog());
  QCOMPARE(closer.count(), 0);
  const int rows = window.table->model()->rowCount();
  QVERIFY(rows > 0);
  QCOMPARE(window.total_label->text(), QString("Tổng số: %1 hóa đơn").arg(rows));

  // A later search fails: rows, marks, check results and the count stay.
  window.table->select_all();
  const InvoiceList before = window.table->all_invoices();
  before.front()->mst_check_failed = true;
  setup.data.set_answer_delay(0);
  setup.data.expire_token_after(0);
  setup.search_and_wait();
  QCOMPARE(closer.count(), 1);
  QCOMPARE(closer.boxes()[0].title, QString("Lỗi tra cứu"));
  QCOMPARE(closer.boxes()[0].icon, QMessageBox::Critical);
  QVERIFY(!window.progress_dialog());
  QCOMPARE(window.table->all_invoices(), before);
  QCOMPARE(window.table->selected_invoices().size(), before.size());
  QVERIFY(window.table->all_invoices().front()->mst_check_failed);
  QCOMPARE(window.total_label->text(), QString("Tổng số: %1 hóa đơn").arg(rows));
}

void TestSearchWindow::filter_count_and_totals_labels() {
  Setup setup;
  MessageBoxCloser closer;
  SearchWindow& window = *setup.window;
  setup.search_and_wait();
  const InvoiceList rows = window.table->all_invoices();
  const int count = static_cast<int>(rows.size());
  QCOMPARE(window.total_label->text(), QString("Tổng số: %1 hóa đơn").arg(count));
  const InvoiceTotals all = total_of(rows);
  // The sums follow on the next turn of the loop, after the rows are painted.
  QTRY_VERIFY(window.totals_label->text().contains(
      "Tiền trước thuế: " + QString::fromStdString(format_money_vn(all.before_tax.cents()))));
  QVERIFY(!window.totals_label->text().contains("Đã chọn"));

  // Typing narrows the table and the count says how many are shown.
  const std::string code = *rows.front()->nbmst;
  QTest::keyClicks(window.filter_input, QString::fromStdString(code));
  const InvoiceList shown = window.table->all_invoices();
  QVERIFY(!shown.empty() && static_cast<int>(shown.size()) < count);
  for (const auto& row : shown) QCOMPARE(*row->nbmst, code);
  QCOMPARE(window.total_label->text(),
           QString("Tổng số: %1 hóa đơn (đang lọc: %2)").arg(count).arg(shown.size()));
  window.select_all_button->click();
  QVERIFY(window.totals_label->text().contains(QString("Đã chọn %1: ").arg(shown.size())));
  QVERIFY2(window.minimumSizeHint().width() <= 1000, "the sums must not widen the window");
  QVERIFY(window.totals_label->text().contains(
      "Tổng tiền: " + QString::fromStdString(format_money_vn(total_of(shown).to_pay.cents()))));

  // A new result clears the filter and the marks.
  setup.search_and_wait();
  QVERIFY(window.filter_input->text().isEmpty());
  QCOMPARE(window.table->model()->rowCount(), count);
  QCOMPARE(window.total_label->text(), QString("Tổng số: %1 hóa đơn").arg(count));
  QCOMPARE(closer.count(), 0);
}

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
  QTest::newRow("placeholder subdomain") << "https://api.XINVOICE.example/v1"
                                         << "id"
                                         << "key" << false;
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
  if (configured) return;

  Setup setup;
  SearchWindow window(*setup.manager, service, nullptr);
  window.from_date_edit->setDate(QDate(2026, 8, 1));
  window.to_date_edit->setDate(QDate(2026, 8, 31));
  MessageBoxCloser closer;
  window.search_button->click();
  QTRY_VERIFY_WITH_TIMEOUT(window.search_button->isEnabled(), 20000);
  QVERIFY(window.table->model()->rowCount() > 0);
  window.check_mst_button->click();
  QCOMPARE(closer.count(), 1);
  QCOMPARE(closer.boxes()[0].title, QString("Kiểm tra tình trạng NNT"));
  QCOMPARE(closer.boxes()[0].icon, QMessageBox::Information);
  QVERIFY(closer.boxes()[0].text.contains("chưa được cấu hình"));
  QVERIFY(window.check_mst_button->isEnabled());
  QVERIFY(!window.mst_progress_dialog());
  QVERIFY(fake.requests().empty());
}

QTEST_MAIN(TestSearchWindow)
#include "tst_search_window.moc"
