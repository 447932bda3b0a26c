#include "app/ui/search_window.h"

#include <QDateEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "app/exporters/excel_exporter.h"
#include "app/infrastructure/errors.h"
#include "app/ui/invoice_table.h"
#include "app/ui/widgets.h"
#include "config.h"

namespace pharnel {
namespace {

const QString _LIST_TITLE = "Xuất Danh sách hóa đơn";
const QString _DETAIL_TITLE = "Xuất Chi tiết sản phẩm";
const QString _CHECK_TITLE = "Kiểm tra tình trạng NNT";
const QString _NOT_CONFIGURED_TEXT =
    "Dịch vụ tra cứu tình trạng NNT chưa được cấu hình, nên chưa thể kiểm tra.\n\n"
    "Cách cấu hình: đặt hai biến môi trường PHARNEL_XINVOICE_CLIENT_ID và PHARNEL_XINVOICE_API_KEY "
    "(do nhà cung cấp dịch vụ cấp) và địa chỉ dịch vụ, rồi mở lại chương trình. Xem README để biết chi tiết.";
// Status codes are small whole numbers; anything else would change the search clause.
constexpr qsizetype _MAX_STATUS_DIGITS = 9;

// The notifier lives on the GUI thread; the loop may still hold it when the window goes,
// so the last holder hands it back to its own thread to be deleted.
std::shared_ptr<_ProgressSignal> make_progress_signal() {
  return {new _ProgressSignal, [](_ProgressSignal* signal) { signal->deleteLater(); }};
}

ProgressCallback emitter(const std::shared_ptr<_ProgressSignal>& signal) {
  return [signal](int done, int total) { emit signal->progress(done, total); };
}

Date to_date(const QDate& date) {
  return Date{std::chrono::year{date.year()}, std::chrono::month{static_cast<unsigned>(date.month())},
              std::chrono::day{static_cast<unsigned>(date.day())}};
}

QDateEdit* make_date_edit(const QDate& date, QWidget* parent) {
  auto* edit = new QDateEdit(date, parent);
  edit->setCalendarPopup(true);
  edit->setDisplayFormat("dd/MM/yyyy");
  return edit;
}

void close_dialog(QPointer<ProgressDialog>& dialog) {
  if (!dialog) return;
  dialog->close();
  dialog->deleteLater();
  dialog = nullptr;
}

ProgressDialog* open_counting_dialog(const QString& title, int count, const QString& detail,
                                     QWidget* parent) {
  auto* dialog = new ProgressDialog(title, parent);
  dialog->set_determinate();
  dialog->progress_bar->setRange(0, count);
  dialog->detail_label->setText(detail);
  dialog->show();
  return dialog;
}

QCoro::Task<std::string> write_list(InvoiceList rows, Date from_date, Date to_date, InvoiceType invoice_type,
                                    std::string path) {
  // Named locals: g++ 12 destroys a capturing lambda built inside a co_await operand twice.
  auto write = [rows = std::move(rows), from_date, to_date, invoice_type, path = std::move(path)] {
    return export_invoice_list_to_excel(rows, from_date, to_date, invoice_type, path);
  };
  auto writing = run_blocking(std::move(write));
  co_return co_await writing;
}

QCoro::Task<std::pair<std::string, int>> fetch_and_export_detail(std::shared_ptr<InvoiceService> service,
                                                                 InvoiceList rows, InvoiceType invoice_type,
                                                                 std::string path,
                                                                 ProgressCallback on_progress,
                                                                 ProgressCallback on_stored) {
  auto counting = service->count_stored(rows);
  const int stored = co_await counting;
  if (stored > 0) on_stored(stored, static_cast<int>(rows.size()));
  auto fetching = service->get_details_for_all(std::move(rows), invoice_type, std::move(on_progress));
  DetailBatch batch = co_await fetching;
  auto write = [details = std::move(batch.first), path = std::move(path)] {
    return export_invoice_detail_to_excel(details, path);
  };
  auto writing = run_blocking(std::move(write));
  std::string written = co_await writing;
  co_return std::pair<std::string, int>{std::move(written), batch.second};
}

QCoro::Task<MstCheckBatch> check_counterparties(std::shared_ptr<TaxPayerService> service, MstCheckBatch batch,
                                                ProgressCallback on_progress) {
  std::vector<std::string> codes;
  for (const auto& code : batch.codes) {
    if (code) codes.push_back(*code);
  }
  auto lookups = service->check_many(std::move(codes), std::move(on_progress));
  batch.outcomes = (co_await lookups).outcomes;
  co_return batch;
}

}  // namespace

std::pair<QString, bool> _mst_check_summary(int checked, int risky, int failed) {
  QString text = QString("Đã kiểm tra %1 NNT.").arg(checked);
  if (risky > 0) {
    text +=
        QString(
            "\n\nPhát hiện %1 hóa đơn có NNT đối tác không hoạt động / rủi ro thuế (tô đỏ trong bảng, xem "
            "cột '%2').")
            .arg(risky)
            .arg(QString::fromUtf8(_MST_STATUS_HEADER));
  }
  if (failed > 0) {
    text += QString(
                "\n\n%1 NNT kiểm tra thất bại (server giới hạn tốc độ/quota, KHÔNG phải không tồn tại) - bấm "
                "lại nút này để kiểm tra lại số còn lại.")
                .arg(failed);
  }
  return {text, risky > 0 || failed > 0};
}

SearchWindow::SearchWindow(SessionManager& session_manager, QWidget* parent)
    : SearchWindow(session_manager, std::make_shared<TaxPayerService>(), std::make_shared<InvoiceStore>(),
                   parent) {}

SearchWindow::SearchWindow(SessionManager& session_manager, std::shared_ptr<TaxPayerService> taxpayer_service,
                           std::shared_ptr<InvoiceStore> store, QWidget* parent)
    : QWidget(parent),
      save_file_dialog([](QWidget* owner, const QString& caption, const QString& suggested) {
        return QFileDialog::getSaveFileName(owner, caption, suggested, "Excel Files (*.xlsx)");
      }),
      confirm([](QWidget* owner, const QString& title, const QString& question) {
        return QMessageBox::question(owner, title, question) == QMessageBox::Yes;
      }),
      _session_manager(session_manager),
      _invoice_service(std::make_shared<InvoiceService>(session_manager, std::move(store))),
      _taxpayer_service(std::move(taxpayer_service)),
      _progress_signal(make_progress_signal()),
      _detail_progress_signal(make_progress_signal()),
      _stored_signal(make_progress_signal()),
      _mst_progress_signal(make_progress_signal()) {
  setWindowTitle(QString::fromStdString(APP_TITLE));
  resize(1000, 640);
  _build_layout();
  connect(_progress_signal.get(), &_ProgressSignal::progress, this, &SearchWindow::_on_search_progress);
  connect(_detail_progress_signal.get(), &_ProgressSignal::progress, this,
          &SearchWindow::_on_detail_progress);
  connect(_mst_progress_signal.get(), &_ProgressSignal::progress, this, &SearchWindow::_on_mst_progress);
  connect(_stored_signal.get(), &_ProgressSignal::progress, this, &SearchWindow::_on_details_stored);
}

SearchWindow::~SearchWindow() = default;

void SearchWindow::_build_layout() {
  auto* layout = new QVBoxLayout(this);

  auto* filters = new QHBoxLayout;
  purchase_radio = new QRadioButton("Mua vào", this);
  sold_radio = new QRadioButton("Bán ra", this);
  purchase_radio->setChecked(true);
  const QDate today = QDate::currentDate();
  from_date_edit = make_date_edit(QDate(today.year(), today.month(), 1), this);
  to_date_edit = make_date_edit(today, this);
  status_input = new QLineEdit(this);
  status_input->setPlaceholderText("Để trống = tất cả");
  status_input->setFixedWidth(80);
  search_button = new QPushButton("🔍 TRA CỨU", this);
  filters->addWidget(new QLabel("Loại:", this));
  filters->addWidget(purchase_radio);
  filters->addWidget(sold_radio);
  filters->addWidget(new QLabel("Từ ngày:", this));
  filters->addWidget(from_date_edit);
  filters->addWidget(new QLabel("Đến ngày:", this));
  filters->addWidget(to_date_edit);
  filters->addWidget(new QLabel("Trạng thái (ttxly):", this));
  filters->addWidget(status_input);
  filters->addWidget(search_button);

  auto* summary = new QHBoxLayout;
  total_label = new QLabel("Tổng số: 0 hóa đơn", this);
  select_all_button = new QPushButton("☑ Chọn tất cả", this);
  deselect_all_button = new QPushButton("☐ Bỏ chọn", this);
  export_list_button = new QPushButton("📊 Xuất Danh sách hóa đơn", this);
  export_detail_button = new QPushButton("📦 Xuất Chi tiết sản phẩm", this);
  check_mst_button = new QPushButton("⚠️ Kiểm tra tình trạng NNT", this);
  totals_label = new QLabel(this);
  totals_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  summary->addWidget(total_label);
  summary->addStretch();
  summary->addWidget(select_all_button);
  summary->addWidget(deselect_all_button);
  summary->addWidget(export_list_button);
  summary->addWidget(export_detail_button);
  summary->addWidget(check_mst_button);

  promo_banner = new PromoBanner(this);
  filter_input = new QLineEdit(this);
  filter_input->setPlaceholderText("Lọc: MST, tên, số hóa đơn…");
  filter_input->setClearButtonEnabled(true);
  clear_store_button = new QPushButton("🗑 Xóa chi tiết đã lưu", this);
  clear_store_button->setFlat(true);
  clear_store_button->setToolTip("Xóa các chi tiết hóa đơn của công ty đang đăng nhập đã lưu trên máy này (" +
                                 InvoiceStore::default_path() + ")");
  table = new InvoiceTableView(this);

  layout->addLayout(filters);
  layout->addLayout(summary);
  layout->addWidget(promo_banner);
  auto* filter_row = new QHBoxLayout;
  filter_row->addWidget(filter_input, 1);
  filter_row->addWidget(totals_label);
  filter_row->addWidget(clear_store_button);
  layout->addLayout(filter_row);
  layout->addWidget(table, 1);
  layout->addWidget(build_branding_footer());

  connect(search_button, &QPushButton::clicked, this, &SearchWindow::_on_search_clicked);
  connect(select_all_button, &QPushButton::clicked, this, &SearchWindow::_on_select_all_clicked);
  connect(deselect_all_button, &QPushButton::clicked, this, &SearchWindow::_on_deselect_all_clicked);
  connect(export_list_button, &QPushButton::clicked, this, &SearchWindow::_on_export_list_clicked);
  connect(export_detail_button, &QPushButton::clicked, this, &SearchWindow::_on_export_detail_clicked);
  connect(check_mst_button, &QPushButton::clicked, this, &SearchWindow::_on_check_mst_clicked);
  connect(clear_store_button, &QPushButton::clicked, this, &SearchWindow::_on_clear_store_clicked);
  connect(filter_input, &QLineEdit::textChanged, this, &SearchWindow::_on_filter_edited);
  connect(table->model(), &InvoiceTableModel::totals_changed, this, &SearchWindow::_show_totals);
}

void SearchWindow::_on_filter_edited(const QString& text) {
  table->model()->set_filter(text.toStdString());
}

// The count, with how many rows the filter shows.
void SearchWindow::_show_count() {
  const InvoiceTableModel& model = *table->model();
  QString count = "Tổng số: " + _group_thousands(model.total_count()) + " hóa đơn";
  if (model.filtered()) count += " (đang lọc: " + _group_thousands(model.rowCount()) + ")";
  total_label->setText(count);
}

// The sums of the shown and of the marked shown rows, with the count.
void SearchWindow::_show_totals() {
  _show_count();
  const InvoiceTableModel& model = *table->model();
  if (model.total_count() == 0) {
    totals_label->clear();
    return;
  }
  auto sums = [](const InvoiceTotals& totals) {
    auto money = [](const CentsSum& sum) { return QString::fromStdString(format_money_vn(sum.cents())); };
    return "Tiền trước thuế: " + money(totals.before_tax) + " · Thuế: " + money(totals.tax) +
           " · Tổng tiền: " + money(totals.to_pay);
  };
  QString text = sums(model.shown_totals());
  if (model.marked_totals().count > 0) {
    text += "\nĐã chọn " + _group_thousands(model.marked_totals().count) + ": " + sums(model.marked_totals());
  }
  totals_label->setText(text);
}

InvoiceType SearchWindow::_current_invoice_type() const {
  return purchase_radio->isChecked() ? InvoiceType::PURCHASE : InvoiceType::SOLD;
}

Date SearchWindow::_from_date() const {
  return to_date(from_date_edit->date());
}
Date SearchWindow::_to_date() const {
  return to_date(to_date_edit->date());
}

InvoiceSearchFilter SearchWindow::_build_filter() const {
  InvoiceSearchFilter filter;
  filter.from_date = format_date(_from_date());
  filter.to_date = format_date(_to_date());
  filter.invoice_type = _current_invoice_type();
  const QString status = status_input->text().trimmed();
  if (!status.isEmpty()) {
    const bool digits_only =
        status.size() <= _MAX_STATUS_DIGITS &&
        std::all_of(status.begin(), status.end(), [](QChar c) { return c >= '0' && c <= '9'; });
    if (!digits_only) {
      throw ValueError("Trạng thái (ttxly) phải là một số nguyên, ví dụ 5. Để trống để lấy tất cả.");
    }
    filter.status = status.toStdString();
  }
  return filter;
}

std::optional<std::string> SearchWindow::_infer_own_mst(const InvoiceList& invoices,
                                                        InvoiceType invoice_type) {
  if (invoices.empty()) return std::nullopt;
  const Invoice& first = *invoices.front();
  return invoice_type == InvoiceType::SOLD ? first.nbmst : first.nmmst;
}

std::optional<std::string> SearchWindow::_counterparty_mst(const Invoice& invoice, InvoiceType invoice_type) {
  const auto& code = invoice_type == InvoiceType::PURCHASE ? invoice.nbmst : invoice.nmmst;
  if (!code || code->empty()) return std::nullopt;
  return code;
}

// ---- Search ----

void SearchWindow::_on_search_clicked() {
  InvoiceSearchFilter filter;
  try {
    filter = _build_filter();
  } catch (const std::exception& error) {
    show_message_box(this, QMessageBox::Warning, "Bộ lọc không hợp lệ", QString::fromUtf8(error.what()));
    return;
  }
  search_button->setEnabled(false);
  _progress_dialog = new ProgressDialog("Đang tra cứu hóa đơn", this);
  _progress_dialog->set_indeterminate("Đang tải trang đầu tiên...");
  _progress_dialog->show();
  _pending_signals = AsyncRunner::instance().submit<InvoiceList>(
      [service = _invoice_service, filter, on_progress = emitter(_progress_signal)] {
        return service->search_all(filter, DEFAULT_PAGE_SIZE, on_progress);
      },
      this, [this](InvoiceList invoices) { _on_search_success(std::move(invoices)); },
      [this](const QString& message) { _on_search_error(message); });
}

void SearchWindow::_on_search_progress(int done, int total) {
  if (!_progress_dialog) return;
  _progress_dialog->set_determinate();
  _progress_dialog->progress_bar->setRange(0, std::max(total, 1));
  _progress_dialog->progress_bar->setValue(done);
  _progress_dialog->detail_label->setText(QString("Đã tải %1/%2 hóa đơn").arg(done).arg(total));
}

void SearchWindow::_on_search_success(InvoiceList invoices) {
  search_button->setEnabled(true);
  close_dialog(_progress_dialog);
  // A new result clears the filter; the table clears it too, so the edit must not re-filter.
  {
    const QSignalBlocker quiet(filter_input);
    filter_input->clear();
  }
  table->set_invoices(std::move(invoices));
  _show_count();
}

void SearchWindow::_on_search_error(const QString& message) {
  search_button->setEnabled(true);
  close_dialog(_progress_dialog);
  show_message_box(this, QMessageBox::Critical, "Lỗi tra cứu", message);
}

void SearchWindow::_on_select_all_clicked() {
  table->select_all();
}

void SearchWindow::_on_deselect_all_clicked() {
  table->deselect_all();
}

QString SearchWindow::_ask_save_path(const QString& caption, const std::string& suggested) {
  return save_file_dialog(this, caption, QString::fromStdString(suggested));
}

// ---- Invoice-list export ----

void SearchWindow::_on_export_list_clicked() {
  InvoiceList rows = table->all_invoices();
  if (rows.empty()) {
    show_message_box(this, QMessageBox::Information, _LIST_TITLE,
                     "Không có dữ liệu để xuất. Vui lòng tra cứu trước.");
    return;
  }
  const Date from_date = _from_date();
  const Date to_date = _to_date();
  const InvoiceType invoice_type = _current_invoice_type();
  const QString path = _ask_save_path(
      _LIST_TITLE,
      default_list_export_filename(_infer_own_mst(rows, invoice_type), from_date, to_date, invoice_type));
  if (path.isEmpty()) return;
  export_list_button->setEnabled(false);
  _pending_signals = AsyncRunner::instance().submit<std::string>(
      [rows = std::move(rows), from_date, to_date, invoice_type, path = path.toStdString()] {
        return write_list(rows, from_date, to_date, invoice_type, path);
      },
      this, [this](const std::string& written) { _on_export_list_success(written); },
      [this](const QString& message) { _on_export_list_error(message); });
}

void SearchWindow::_on_export_list_success(const std::string& final_path) {
  export_list_button->setEnabled(true);
  promo_banner->show_promo();
  show_message_box(this, QMessageBox::Information, _LIST_TITLE,
                   "Đã xuất file thành công:\n" + QString::fromStdString(final_path));
}

void SearchWindow::_on_export_list_error(const QString& message) {
  export_list_button->setEnabled(true);
  show_message_box(this, QMessageBox::Critical, "Lỗi xuất Danh sách hóa đơn", message);
}

// ---- Detail export ----

void SearchWindow::_on_export_detail_clicked() {
  InvoiceList rows = table->selected_invoices();
  if (rows.empty()) {
    show_message_box(
        this, QMessageBox::Information, _DETAIL_TITLE,
        "Vui lòng chọn ít nhất 1 hóa đơn (dùng checkbox hoặc 'Chọn tất cả') trước khi xuất chi tiết.");
    return;
  }
  const Date from_date = _from_date();
  const Date to_date = _to_date();
  const InvoiceType invoice_type = _current_invoice_type();
  const QString path =
      _ask_save_path(_DETAIL_TITLE, default_detail_export_filename(from_date, to_date, invoice_type));
  if (path.isEmpty()) return;
  export_detail_button->setEnabled(false);
  const int count = static_cast<int>(rows.size());
  _detail_progress_dialog = open_counting_dialog("Đang tải chi tiết hóa đơn", count,
                                                 QString("Đã tải chi tiết 0/%1 hóa đơn").arg(count), this);
  _pending_signals = AsyncRunner::instance().submit<std::pair<std::string, int>>(
      [service = _invoice_service, rows = std::move(rows), invoice_type, path = path.toStdString(),
       on_progress = emitter(_detail_progress_signal), on_stored = emitter(_stored_signal)] {
        return fetch_and_export_detail(service, rows, invoice_type, path, on_progress, on_stored);
      },
      this, [this](const std::pair<std::string, int>& outcome) { _on_export_detail_success(outcome); },
      [this](const QString& message) { _on_export_detail_error(message); });
}

void SearchWindow::_on_detail_progress(int done, int total) {
  if (!_detail_progress_dialog) return;
  _detail_progress_dialog->progress_bar->setValue(done);
  _detail_progress_dialog->detail_label->setText(
      QString("Đã tải chi tiết %1/%2 hóa đơn").arg(done).arg(total));
}

// Stored details need no request; the user sees why the bar jumps ahead.
void SearchWindow::_on_details_stored(int stored, int total) {
  if (!_detail_progress_dialog) return;
  _detail_progress_dialog->status_label->setText(
      QString("Đang xử lý... %1/%2 hóa đơn đã có chi tiết lưu trên máy, chỉ tải %3 hóa đơn còn lại.")
          .arg(stored)
          .arg(total)
          .arg(total - stored));
}

void SearchWindow::_on_export_detail_success(const std::pair<std::string, int>& outcome) {
  const auto& [final_path, skipped] = outcome;
  export_detail_button->setEnabled(true);
  close_dialog(_detail_progress_dialog);
  promo_banner->show_promo();
  QString text = "Đã xuất file thành công:\n" + QString::fromStdString(final_path);
  if (skipped > 0) {
    text += QString("\n\nLưu ý: bỏ qua %1 hóa đơn do lỗi khi tải chi tiết (xem log).").arg(skipped);
  }
  show_message_box(this, QMessageBox::Information, _DETAIL_TITLE, text);
}

void SearchWindow::_on_export_detail_error(const QString& message) {
  export_detail_button->setEnabled(true);
  close_dialog(_detail_progress_dialog);
  show_message_box(this, QMessageBox::Critical, "Lỗi xuất Chi tiết sản phẩm", message);
}

// ---- Taxpayer check ----

void SearchWindow::_on_check_mst_clicked() {
  if (!_taxpayer_service->is_configured()) {
    show_message_box(this, QMessageBox::Information, _CHECK_TITLE, _NOT_CONFIGURED_TEXT);
    return;
  }
  MstCheckBatch batch;
  batch.rows = table->all_invoices();
  if (batch.rows.empty()) {
    show_message_box(this, QMessageBox::Information, _CHECK_TITLE,
                     "Không có dữ liệu để kiểm tra. Vui lòng tra cứu trước.");
    return;
  }
  const InvoiceType invoice_type = _current_invoice_type();
  std::set<std::string> distinct;
  for (const auto& row : batch.rows) {
    batch.codes.push_back(_counterparty_mst(*row, invoice_type));
    if (batch.codes.back()) distinct.insert(*batch.codes.back());
  }
  if (distinct.empty()) {
    show_message_box(this, QMessageBox::Information, _CHECK_TITLE,
                     "Không có MST đối tác nào để kiểm tra trong danh sách hiện tại.");
    return;
  }
  check_mst_button->setEnabled(false);
  const int count = static_cast<int>(distinct.size());
  _mst_progress_dialog = open_counting_dialog("Đang kiểm tra tình trạng NNT", count,
                                              QString("Đã kiểm tra 0/%1 NNT").arg(count), this);
  _pending_signals = AsyncRunner::instance().submit<MstCheckBatch>(
      [service = _taxpayer_service, batch = std::move(batch), on_progress = emitter(_mst_progress_signal)] {
        return check_counterparties(service, batch, on_progress);
      },
      this, [this](const MstCheckBatch& checked) { _on_check_mst_success(checked); },
      [this](const QString& message) { _on_check_mst_error(message); });
}

void SearchWindow::_on_mst_progress(int done, int total) {
  if (!_mst_progress_dialog) return;
  _mst_progress_dialog->progress_bar->setValue(done);
  _mst_progress_dialog->detail_label->setText(QString("Đã kiểm tra %1/%2 NNT").arg(done).arg(total));
}

void SearchWindow::_on_check_mst_success(const MstCheckBatch& batch) {
  check_mst_button->setEnabled(true);
  close_dialog(_mst_progress_dialog);
  int risky = 0;
  std::set<std::string> checked;
  std::set<std::string> failed;
  for (std::size_t i = 0; i < batch.rows.size(); ++i) {
    Invoice& row = *batch.rows[i];
    const auto& code = batch.codes[i];
    row.mst_check_status.reset();
    row.mst_check_risky.reset();
    row.mst_check_failed = false;
    if (!code) continue;
    checked.insert(*code);
    const auto outcome = batch.outcomes.find(*code);
    // A code without an outcome was not looked up; it counts as a failed lookup.
    if (outcome == batch.outcomes.end() || is_check_failed(outcome->second)) {
      row.mst_check_failed = true;
      failed.insert(*code);
    } else if (is_not_found(outcome->second)) {
      row.mst_check_status = "Không tìm thấy MST";
      row.mst_check_risky = true;
    } else {
      const auto& status = std::get<TaxPayerStatus>(outcome->second);
      row.mst_check_status = status.status;
      row.mst_check_risky = status.is_risky();
    }
    if (row.mst_check_risky.value_or(false)) ++risky;
  }
  table->refresh_display();
  const auto [text, warning] =
      _mst_check_summary(static_cast<int>(checked.size()), risky, static_cast<int>(failed.size()));
  show_message_box(this, warning ? QMessageBox::Warning : QMessageBox::Information, _CHECK_TITLE, text);
}

void SearchWindow::_on_check_mst_error(const QString& message) {
  check_mst_button->setEnabled(true);
  close_dialog(_mst_progress_dialog);
  show_message_box(this, QMessageBox::Critical, "Lỗi kiểm tra tình trạng NNT", message);
}

// ---- The local store of details ----

void SearchWindow::_on_clear_store_clicked() {
  const QString title = "Xóa chi tiết đã lưu";
  if (!confirm(this, title,
               "Xóa toàn bộ chi tiết hóa đơn của công ty đang đăng nhập đã lưu trên máy này?\n\n"
               "Lần xuất Chi tiết sản phẩm sau sẽ tải lại các hóa đơn này từ cổng thuế.")) {
    return;
  }
  clear_store_button->setEnabled(false);
  _pending_signals = AsyncRunner::instance().submit<int>(
      [service = _invoice_service] { return service->clear_store(); }, this,
      [this, title](const int& removed) {
        clear_store_button->setEnabled(true);
        show_message_box(this, QMessageBox::Information, title,
                         "Đã xóa chi tiết của " + _group_thousands(removed) + " hóa đơn đã lưu.");
      },
      [this, title](const QString& message) {
        clear_store_button->setEnabled(true);
        show_message_box(this, QMessageBox::Critical, title, message);
      });
}

}  // namespace pharnel
