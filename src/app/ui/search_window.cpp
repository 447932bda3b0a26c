/*
 * Shows the invoices of one search and lets the user act on them, while SearchController runs the
 * jobs and holds the result. A click handler gathers rows and a destination, prepares a progress
 * box where the job has one, and hands the work to the controller. The controller's signals lead
 * back to handlers that show the outcome. Exports, the summary and the invoice view go by the
 * choice the shown rows were searched with, because the filter row may have moved on since.
 */
#include "app/ui/search_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/exporters/excel_exporter.h"
#include "app/exporters/invoice_pdf.h"
#include "app/models/counterparty.h"
#include "app/models/invoice_figures.h"
#include "app/ui/changes_bar.h"
#include "app/ui/figures_row.h"
#include "app/ui/file_written_box.h"
#include "app/ui/invoice_table.h"
#include "app/ui/invoice_view.h"
#include "app/ui/search_filters.h"
#include "app/ui/service_settings_dialog.h"
#include "app/ui/session_bar.h"
#include "app/ui/settings_dialog.h"
#include "app/ui/sign_in_flow.h"
#include "app/ui/totals_line.h"
#include "app/ui/vat_summary_dialog.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "config.h"

namespace pharnel {
namespace {

const QString _VAT_TITLE = "Tổng hợp thuế GTGT";
// A kind beside the three in SavePlaces, so the summary has its own last folder, under the key
// "last_folder/vat_summary".
const QString _VAT_KIND = "vat_summary";
// Saving and restoring must use the same key; under a new one the layout users already have would
// no longer be found.
const QString _STATE_KEY = "search_window";

// The least time a step of each long action takes: every request waits its turn of the pacing.
std::chrono::milliseconds pace_of(double seconds_per_request, int steps_per_request = 1) {
  // The cast drops the fraction of a millisecond. A request brings several steps when it fetches a
  // page: 1.5 seconds for a page of 50 gives 1500 / 50 = 30 ms a step.
  return std::chrono::milliseconds{static_cast<long long>(seconds_per_request * 1000 / steps_per_request)};
}

// A counting box's report: the bar, and the line under it.
void show_count(ProgressDialog* dialog, int done, const QString& text) {
  // Progress may arrive when no box is open; there is then nothing to update.
  if (!dialog) return;
  dialog->progress_bar->setValue(done);
  dialog->detail_label->setText(text);
}

}  // namespace

// The null places make the last constructor create a SavePlaces for this window. Last folders are
// kept in the settings, so even separate SavePlaces objects start in the same folders.
SearchWindow::SearchWindow(SessionManager& session_manager, QWidget* parent)
    : SearchWindow(std::make_shared<CompanySession>(session_manager), nullptr, parent) {}

SearchWindow::SearchWindow(SessionManager& session_manager, std::shared_ptr<TaxPayerService> taxpayer_service,
                           std::shared_ptr<InvoiceStore> store, std::shared_ptr<ResultMemory> memory,
                           QWidget* parent)
    : SearchWindow(std::make_shared<CompanySession>(session_manager, std::move(taxpayer_service),
                                                    std::move(store), std::move(memory)),
                   nullptr, parent) {}

SearchWindow::SearchWindow(std::shared_ptr<CompanySession> company, std::shared_ptr<SavePlaces> places,
                           QWidget* parent)
    : QWidget(parent),
      save_places(places ? std::move(places) : std::make_shared<SavePlaces>()),
      confirm([](QWidget* owner, const QString& title, const QString& question) {
        return ask_yes_no(owner, title, question);
      }),
      open_url([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      _controller(new SearchController(std::move(company), this)) {
  setObjectName("search_window");
  setWindowTitle(QString::fromStdString(APP_TITLE));
  resize(1000, 640);
  // The order counts: the actions take buttons and the restore takes the table's header, so the
  // layout must exist first. The layout in turn uses the controller, which the initializer list
  // has already made.
  _build_layout();
  _build_actions();
  _restore_view_state();
  _bind_outcomes();
  load_saved_service_credentials(_controller->company().taxpayers(), this);
  _controller->prefetcher().set_enabled(prefetch_details_setting());
  // `company` was moved into the controller above, so from here on the session is reached only
  // through it.
  CompanySession& session = _controller->company();
  // The old rows go before the new tax code appears, so the label never names one company above
  // another's invoices.
  connect(&session, &CompanySession::company_changed, this, [this](const QString& tax_code) {
    _forget_results();
    search_filters->show_company(tax_code);
  });
  _sign_in = new SignInFlow(session, _controller->recovery(), this);
  connect(_sign_in, &SignInFlow::signed_in, this, &SearchWindow::set_company);
}

// What each job ends with, shown; the work itself is the controller's.
void SearchWindow::_bind_outcomes() {
  SearchController* work = _controller;
  connect(work, &SearchController::searched, this, &SearchWindow::_on_search_success);
  // Only the notes are passed on; the rows are not set again, so a note arriving does not go
  // through the steps of a new search result.
  connect(work, &SearchController::notes_changed, this,
          [this] { table->model()->set_notes(_controller->result().notes()); });
  connect(work, &SearchController::search_short, this, [this](const SearchShortfall& shortfall) {
    changes_bar->show_short(QString::fromStdString(shortfall.text()));
  });
  connect(work, &SearchController::search_failed, this, &SearchWindow::_on_search_error);
  connect(work, &SearchController::comparing, changes_bar, &ChangesBar::show_comparing);
  connect(work, &SearchController::compared, this, &SearchWindow::_on_changes_compared);
  // A failed comparison only hides the bar, with no message box: the search itself succeeded and
  // its rows can be used without marks.
  connect(work, &SearchController::compare_failed, changes_bar, &ChangesBar::hide);
  connect(work, &SearchController::list_written, this, &SearchWindow::_on_export_list_success);
  connect(work, &SearchController::list_failed, this, &SearchWindow::_on_export_list_error);
  connect(work, &SearchController::details_stored, this, &SearchWindow::_on_details_stored);
  connect(work, &SearchController::detail_written, this, &SearchWindow::_on_export_detail_success);
  connect(work, &SearchController::detail_failed, this, &SearchWindow::_on_export_detail_error);
  connect(work, &SearchController::pdfs_written, this, &SearchWindow::_on_export_pdf_success);
  connect(work, &SearchController::pdfs_failed, this, &SearchWindow::_on_export_pdf_error);
  connect(work, &SearchController::checked, this, &SearchWindow::_on_check_mst_success);
  connect(work, &SearchController::check_failed, this, &SearchWindow::_on_check_mst_error);
  connect(work, &SearchController::store_cleared, this, &SearchWindow::_on_clear_store_success);
  connect(work, &SearchController::clear_failed, this, &SearchWindow::_on_clear_store_error);
  // One handler serves every job, since the job that was cancelled comes with the signal and
  // decides the title and text.
  connect(work, &SearchController::cancelled, this, [this](Job* job) {
    const auto [title, text] = job_cancelled_message(*job);
    _on_action_cancelled(title, text);
  });
  // An expired session takes this path instead of the job's own failure box: the sign-in flow gets
  // the failure's text together with `retry`, the callable that starts the same work again.
  connect(work, &SearchController::session_expired, this,
          [this](Job* job, const TaskFailure& failure, std::function<void()> retry) {
            _sign_in->offer_after_failure(job_failure_title(*job), failure_text(failure), std::move(retry),
                                          job_retry_text(*job));
          });
}

void SearchWindow::_build_actions() {
  // Turns a member function into a plain callable of two numbers bound to this window. The inner
  // lambda copies `method`, because the parameter is gone by the time progress is reported.
  auto handler = [this](void (SearchWindow::*method)(int, int)) {
    return [this, method](int done, int total) { (this->*method)(done, total); };
  };
  SearchController& work = *_controller;
  _search_action = new ActionRunner(work.search_job(), search_filters->search_button, this, "progress_dialog",
                                    handler(&SearchWindow::_on_search_progress));
  // No box name and no progress handler here, nor for the clear below: neither job's click handler
  // prepares a progress box.
  _list_action = new ActionRunner(work.list_job(), export_list_button, this);
  _detail_action = new ActionRunner(work.detail_job(), export_detail_button, this, "detail_progress_dialog",
                                    handler(&SearchWindow::_on_detail_progress));
  _check_action = new ActionRunner(work.check_job(), check_mst_button, this, "mst_progress_dialog",
                                   handler(&SearchWindow::_on_mst_progress));
  _clear_store_action = new ActionRunner(work.clear_job(), clear_store_button, this);
  _pdf_action = new ActionRunner(work.pdf_job(), export_pdf_button, this, "pdf_progress_dialog",
                                 handler(&SearchWindow::_on_pdf_progress));
  // The set's answer, which follows every job's own binding: a job made later holds the
  // company switch and the clear without another edit here.
  connect(&work.jobs(), &JobSet::busy_changed, this, &SearchWindow::_update_busy);
}

void SearchWindow::set_company(const QString& tax_code) {
  // The session is told first, and its company_changed signal is what drops the old rows. The
  // label is also set here, so it is right whether or not the session reports a change.
  _controller->company().signed_in(tax_code);
  search_filters->show_company(tax_code);
}

void SearchWindow::stop_and_close() {
  // Set before close(), so that closeEvent asks nothing: jobs just told to cancel may still count
  // as running at that moment.
  _stopping = true;
  _controller->jobs().cancel_all();
  close();
}

SearchWindow::~SearchWindow() {
  // Covers a window destroyed without a close event. The table is still there to be read, because
  // QWidget deletes its children only after this body has run.
  _save_view_state();
}

void SearchWindow::closeEvent(QCloseEvent* event) {
  // With several jobs running the question names just the first of them, but a yes cancels them
  // all. A no leaves both the window and the jobs as they were.
  const std::vector<Job*> running = _controller->jobs().running();
  if (!running.empty() && !_stopping) {
    if (!confirm(this, "Thoát", stop_and_quit_question(*running.front()))) {
      event->ignore();
      return;
    }
    // As "Hủy": what was fetched stays in the store.
    _controller->jobs().cancel_all();
  }
  _save_view_state();
  QWidget::closeEvent(event);
}

void SearchWindow::_save_view_state() const {
  save_window_state(*this, *table->horizontalHeader(), table->model()->columnCount(), _STATE_KEY);
}

void SearchWindow::_restore_view_state() {
  // The default place of the change column is applied only when the restore reports failure, so an
  // order the user has arranged is not overridden.
  if (!restore_window_state(*this, *table->horizontalHeader(), table->model()->columnCount(), _STATE_KEY)) {
    table->show_change_column_after_stt();
  }
}

// Every widget has an object name, so that tests and tools find it by name, not by place.
void SearchWindow::_build_layout() {
  auto* layout = new QVBoxLayout(this);

  search_filters = new SearchFilters(this);

  auto* summary = new QHBoxLayout;
  total_label = named(new QLabel("Tổng số: 0 hóa đơn", this), "total_label");
  select_all_button = named(new QPushButton("☑ Chọn tất cả", this), "select_all_button");
  deselect_all_button = named(new QPushButton("☐ Bỏ chọn", this), "deselect_all_button");
  export_list_button = named(new QPushButton("📊 Xuất Danh sách hóa đơn", this), "export_list_button");
  export_detail_button = named(new QPushButton("📦 Xuất Chi tiết sản phẩm", this), "export_detail_button");
  check_mst_button = named(new QPushButton("⚠️ Kiểm tra tình trạng NNT", this), "check_mst_button");
  export_pdf_button = named(new QPushButton("📄 PDF", this), "export_pdf_button");
  export_pdf_button->setToolTip("Lưu mỗi hóa đơn đã chọn thành một tệp PDF trong thư mục bạn chọn");
  vat_summary_button = named(new QPushButton("🧮 Tổng hợp thuế GTGT", this), "vat_summary_button");
  vat_summary_button->setToolTip(
      "Số hóa đơn, tiền trước thuế và thuế GTGT theo từng thuế suất của kết quả đang hiện");
  summary->addWidget(total_label);
  summary->addStretch();
  summary->addWidget(select_all_button);
  summary->addWidget(deselect_all_button);
  summary->addWidget(export_list_button);
  summary->addWidget(export_detail_button);
  summary->addWidget(check_mst_button);

  promo_banner = named(new PromoBanner(this), "promo_banner");
  filter_input = named(new QLineEdit(this), "filter_input");
  filter_input->setPlaceholderText("Lọc: MST, tên, số hóa đơn…");
  filter_input->setClearButtonEnabled(true);
  filter_input->setMinimumWidth(240);
  shown_choice_label = named(new QLabel(this), "shown_choice_label");
  shown_choice_label->setStyleSheet("color: #E65100;");
  shown_choice_label->setToolTip(
      "Lựa chọn Loại và ngày mới chỉ áp dụng cho lần tra cứu sau. Xuất file và kiểm tra NNT dùng đúng "
      "lựa chọn của kết quả đang hiện trong bảng.");
  // Hidden until there is a result whose choice differs from the filter row; _show_choice_note
  // decides that.
  shown_choice_label->hide();
  clear_store_button = named(new QPushButton("🗑 Xóa chi tiết đã lưu", this), "clear_store_button");
  clear_store_button->setFlat(true);
  clear_store_button->setToolTip(
      clear_store_tooltip(_controller->company().changes()->remembers(), InvoiceStore::default_path()));
  table = named(new InvoiceTableView(this), "table");
  // Takes the table's model and total_label, so both have to be created before this line.
  totals_label = named(new TotalsLine(*table->model(), total_label, this), "totals_label");
  table->horizontalHeader()->setSectionsMovable(true);
  show_cut_text_on_hover(table);

  layout->addWidget(search_filters);
  layout->addLayout(summary);
  layout->addWidget(promo_banner);
  session_bar = new SessionBar(_controller->recovery(), _controller->company(), this);
  layout->addWidget(session_bar);
  changes_bar = new ChangesBar(_controller->result(), this);
  layout->addWidget(changes_bar);
  auto* filter_row = new QHBoxLayout;
  filter_row->addWidget(filter_input, 1);
  filter_row->addWidget(shown_choice_label);
  filter_row->addWidget(export_pdf_button);
  filter_row->addWidget(vat_summary_button);
  filter_row->addWidget(clear_store_button);
  layout->addLayout(filter_row);
  // What the sums and the rows count, on a row of their own: beside the filter they squeezed it.
  figures_row = new FiguresRow(*table->model(), *_controller, this);
  layout->addWidget(figures_row);
  // The sums get a line of their own: beside the filter box their width (a line per currency)
  // squeezed the box to nothing.
  layout->addWidget(totals_label);
  // The only widget in the column with a stretch factor, so extra height goes to the rows.
  layout->addWidget(table, 1);
  layout->addWidget(named(build_branding_footer(), "footer"));

  connect(search_filters->search_button, &QPushButton::clicked, this, &SearchWindow::_on_search_clicked);
  connect(select_all_button, &QPushButton::clicked, this, &SearchWindow::_on_select_all_clicked);
  connect(deselect_all_button, &QPushButton::clicked, this, &SearchWindow::_on_deselect_all_clicked);
  connect(export_list_button, &QPushButton::clicked, this, &SearchWindow::_on_export_list_clicked);
  connect(export_detail_button, &QPushButton::clicked, this, &SearchWindow::_on_export_detail_clicked);
  connect(check_mst_button, &QPushButton::clicked, this, &SearchWindow::_on_check_mst_clicked);
  connect(clear_store_button, &QPushButton::clicked, this, &SearchWindow::_on_clear_store_clicked);
  connect(export_pdf_button, &QPushButton::clicked, this, &SearchWindow::_on_export_pdf_clicked);
  connect(table, &InvoiceTableView::open_requested, this, &SearchWindow::_open_invoice_view);
  connect(filter_input, &QLineEdit::textChanged, this, &SearchWindow::_on_filter_edited);
  connect(changes_bar, &ChangesBar::changes_only_toggled, this,
          [this](bool only) { table->model()->set_changes_only(only); });
  connect(vat_summary_button, &QPushButton::clicked, this, &SearchWindow::_on_vat_summary_clicked);
  connect(search_filters, &SearchFilters::choice_changed, this, &SearchWindow::_show_choice_note);
  connect(search_filters->change_company_button, &QPushButton::clicked, this, [this] {
    // Details fetched ahead must not be fetched with another company's session.
    _controller->prefetcher().stop();
    _sign_in->open(false);
  });
}

// Runs on every change of the text, including a clear() from code; handlers that replace the rows
// block the signal for that reason.
void SearchWindow::_on_filter_edited(const QString& text) {
  table->model()->set_filter(text.toStdString());
}

InvoiceType SearchWindow::_current_invoice_type() const {
  return search_filters->invoice_type();
}

SearchChoice SearchWindow::_current_choice() const {
  return search_filters->choice();
}

// Falls back to the filter row only while there is no result. After a search for purchases from 1
// to 31 March, switching the radio button to sold still gives purchases from 1 to 31 March here,
// so file names and exports match the rows.
SearchChoice SearchWindow::_shown_choice() const {
  return _controller->result().choice().value_or(_current_choice());
}

// Changing the choice after a search changes the next search only; the note says which
// choice the rows shown come from.
void SearchWindow::_show_choice_note() {
  const std::optional<SearchChoice>& shown = _controller->result().choice();
  // The whole choice is compared, type and both days, so setting the widgets back to what was
  // searched hides the note again without a new search.
  if (!shown || *shown == _current_choice()) {
    shown_choice_label->hide();
    return;
  }
  shown_choice_label->setText(shown_choice_text(*shown));
  shown_choice_label->show();
}

InvoiceSearchFilter SearchWindow::_build_filter() const {
  return search_filters->filter();
}

std::optional<std::string> SearchWindow::_infer_own_mst(const InvoiceList& invoices,
                                                        InvoiceType invoice_type) {
  // The namespace has to be spelled out: without it the name finds this member first, and the
  // function would call itself without end.
  return pharnel::_infer_own_mst(invoices, invoice_type);
}

std::optional<std::string> SearchWindow::_counterparty_mst(const Invoice& invoice, InvoiceType invoice_type) {
  return pharnel::_counterparty_mst(invoice, invoice_type);
}

// ---- Search ----

void SearchWindow::_on_search_clicked() {
  InvoiceSearchFilter filter;
  // An invalid status is reported before anything is started, so the rows shown and the result
  // behind them stay as they were.
  try {
    filter = _build_filter();
  } catch (const std::exception& error) {
    // The message is read as UTF-8 to keep its Vietnamese letters whole.
    show_message_box(this, QMessageBox::Warning, "Bộ lọc không hợp lệ", QString::fromUtf8(error.what()));
    return;
  }
  // The number of invoices is unknown until the first progress report, so the box starts without a
  // range. One request brings a page of up to DEFAULT_PAGE_SIZE invoices, hence the least time per
  // invoice is the request delay divided by that.
  _search_action->prepare(
      ActionProgress::busy(job_progress_title(_controller->search_job()), "Đang tải trang đầu tiên...")
          .stoppable(pace_of(MIN_DELAY_BETWEEN_REQUESTS_SECONDS, DEFAULT_PAGE_SIZE)));
  // The choice travels with the filter so that the result can later say what it was searched with.
  // Both are read from the widgets in this one handler.
  _controller->search(filter, _current_choice());
}

void SearchWindow::_on_search_progress(int done, int total) {
  ProgressDialog* dialog = progress_dialog();
  if (!dialog) return;
  dialog->status_label->setText("Đang tải các trang hóa đơn...");
  dialog->set_determinate();
  // A range of 0 to 0 would put the bar back into its busy animation, so a total of 0 becomes 0 to
  // 1. The range is set before the value, since QProgressBar ignores values outside its range.
  dialog->progress_bar->setRange(0, std::max(total, 1));
  dialog->progress_bar->setValue(done);
  dialog->detail_label->setText(search_progress_text(done, total));
}

void SearchWindow::_on_search_success() {
  // A new result clears the filter and the toggles; the table clears them too, so the edits
  // must not re-filter.
  {
    const QSignalBlocker quiet(filter_input);
    filter_input->clear();
  }
  // The controller already holds the new result here, so this is the type just searched, even if
  // the radio button was switched while the search ran.
  figures_row->reset(_shown_choice().invoice_type);
  changes_bar->reset();
  table->set_invoices(_controller->result().rows(), _controller->result().notes());
  totals_label->refresh();
  // Checked again at the end because the filter row may have been edited during the search; the
  // note then shows at once.
  _show_choice_note();
}

// ---- What changed since the last search ----

void SearchWindow::_on_changes_compared(const SearchChanges& changes) {
  if (!changes.compared) {
    // The store could not be used: the rows stay as they are, without marks (the log says why).
    changes_bar->hide();
    return;
  }
  changes_bar->show_changes(changes);
}

void SearchWindow::_on_search_error(const TaskFailure& failure) {
  _say_failed(_controller->search_job(), failure_text(failure));
}

void SearchWindow::_on_select_all_clicked() {
  table->select_all();
}

void SearchWindow::_on_deselect_all_clicked() {
  table->deselect_all();
}

void SearchWindow::_show_export_success(const QString& title, const QString& text, const std::string& path) {
  show_file_written(this, title, text, path, open_url);
}

void SearchWindow::_on_action_cancelled(const QString& title, const QString& text) {
  show_message_box(this, QMessageBox::Information, title, text);
}

void SearchWindow::_say(const Job& job, const QString& text) {
  show_message_box(this, QMessageBox::Information, job_title(job), text);
}

void SearchWindow::_say_failed(const Job& job, const QString& text) {
  show_message_box(this, QMessageBox::Critical, job_failure_title(job), text);
}

// ---- Invoice-list export ----

void SearchWindow::_on_export_list_clicked() {
  // Takes the table's invoices whether marked or not, unlike the detail export, which takes the
  // marked ones.
  InvoiceList rows = table->all_invoices();
  if (rows.empty()) {
    return _say(_controller->list_job(), nothing_to_do_text(NothingFor::LIST));
  }
  const SearchChoice choice = _shown_choice();
  const QString path = save_places->ask_save_path(
      this, job_title(_controller->list_job()),
      default_list_export_filename(_infer_own_mst(rows, choice.invoice_type), choice.from_date,
                                   choice.to_date, choice.invoice_type),
      SavePlaces::LIST);
  // An empty path means the dialog was cancelled, which ends the action without a message.
  if (path.isEmpty()) return;
  _controller->export_list(std::move(rows), choice, path.toStdString());
}

// The path shown is the one the job reports for the finished file, not the one picked in the
// dialog.
void SearchWindow::_on_export_list_success(const std::string& final_path) {
  promo_banner->show_promo();
  _show_export_success(job_title(_controller->list_job()), file_written_text(final_path), final_path);
}

void SearchWindow::_on_export_list_error(const QString& message) {
  _say_failed(_controller->list_job(), message);
}

// ---- VAT summary ----

void SearchWindow::_on_vat_summary_clicked() {
  InvoiceList rows = table->all_invoices();
  if (rows.empty()) {
    show_message_box(this, QMessageBox::Information, _VAT_TITLE, nothing_to_do_text(NothingFor::VAT_SUMMARY));
    return;
  }
  const SearchChoice choice = _shown_choice();
  // Worked out in a statement of its own: the order in which the dialog's arguments are evaluated
  // is not fixed, so `rows` could already be moved from by then.
  std::optional<std::string> own_mst = _infer_own_mst(rows, choice.invoice_type);
  // Both callables keep a pointer to this window. That holds because the dialog is its child and
  // cannot outlive it.
  auto ask_path = [this](const std::string& suggested) {
    return save_places->ask_save_path(this, _VAT_TITLE, suggested, _VAT_KIND);
  };
  auto written = [this](const std::string& path) {
    _show_export_success(_VAT_TITLE, file_written_text(path), path);
  };
  auto* dialog = new VatSummaryDialog(
      std::move(rows),
      {choice.invoice_type, choice.from_date, choice.to_date, table->model()->every_status()},
      std::move(own_mst), ask_path, written, this);
  // Each click builds a new dialog; without this every closed one would stay in memory until the
  // window itself goes.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // open() returns at once and blocks only this window, so the dialog must own all it needs; rows
  // and tax code are moved into it.
  dialog->open();
}

// ---- Detail export ----

void SearchWindow::_on_export_detail_clicked() {
  InvoiceList rows = table->selected_invoices();
  if (rows.empty()) {
    return _say(_controller->detail_job(), nothing_to_do_text(NothingFor::DETAIL));
  }
  const SearchChoice choice = _shown_choice();
  const QString path = save_places->ask_save_path(
      this, job_title(_controller->detail_job()),
      default_detail_export_filename(choice.from_date, choice.to_date, choice.invoice_type),
      SavePlaces::DETAIL);
  if (path.isEmpty()) return;
  // Counted before the rows are moved to the controller. The number is also the bar's length, one
  // step for each marked invoice.
  const int count = static_cast<int>(rows.size());
  _detail_action->prepare(ActionProgress::counting(job_progress_title(_controller->detail_job()), count,
                                                   detail_progress_text(0, count))
                              .stoppable(pace_of(MIN_DELAY_BETWEEN_REQUESTS_SECONDS)));
  // The type comes from the shown result, as the file name does, so switching the radio button
  // before exporting changes neither.
  _controller->export_detail(std::move(rows), choice.invoice_type, path.toStdString());
}

void SearchWindow::_on_detail_progress(int done, int total) {
  show_count(detail_progress_dialog(), done, detail_progress_text(done, total));
}

// Stored details need no request; the user sees why the bar jumps ahead.
void SearchWindow::_on_details_stored(int stored, int total) {
  ProgressDialog* dialog = detail_progress_dialog();
  if (!dialog) return;
  dialog->status_label->setText(details_stored_text(stored, total));
}

void SearchWindow::_on_export_detail_success(const std::pair<std::string, int>& outcome) {
  // The number skipped is part of a successful outcome: the file is written even when some
  // invoices are left out, and the text is given both.
  const auto& [final_path, skipped] = outcome;
  promo_banner->show_promo();
  _show_export_success(job_title(_controller->detail_job()), detail_written_text(final_path, skipped),
                       final_path);
}

void SearchWindow::_on_export_detail_error(const TaskFailure& failure) {
  _say_failed(_controller->detail_job(), failure_text(failure));
}

// ---- Invoice view and PDFs ----

void SearchWindow::_open_invoice_view(const InvoicePtr& invoice, const CheckNote& check) {
  // A request that carries no invoice opens nothing.
  if (!invoice) return;
  // A window of its own, closed with this one; it keeps its share of the row.
  // The type the rows were searched with, whatever the radio buttons say now.
  auto* view =
      new InvoiceView(invoice, check, _shown_choice().invoice_type, _controller->company().invoices(), this,
                      &_controller->recovery(), save_places);
  view->setObjectName("invoice_view");
  // Not modal: the search window stays usable and several invoices can be open side by side.
  view->show();
}

void SearchWindow::_on_export_pdf_clicked() {
  // The marked rows go to the controller as places, where the detail export passes the invoices
  // themselves.
  std::vector<std::size_t> marked = table->model()->selected_places();
  if (marked.empty()) {
    return _say(_controller->pdf_job(), nothing_to_do_text(NothingFor::PDF));
  }
  const QString folder = save_places->ask_folder(this, "Chọn thư mục lưu các tệp PDF", SavePlaces::PDF);
  if (folder.isEmpty()) return;
  const int count = static_cast<int>(marked.size());
  // Each invoice counts twice, once for its details and once for its file: 5 marked invoices give
  // a bar of 10 steps, with the details on 1 to 5 and the files on 6 to 10. The opening text still
  // counts invoices, 0 of 5.
  ActionProgress progress = ActionProgress::counting(job_progress_title(_controller->pdf_job()), 2 * count,
                                                     detail_progress_text(0, count));
  // Set directly instead of through stoppable(), which takes a pace: half of these steps write
  // files, so the request delay does not describe them.
  progress.cancellable = true;
  _pdf_action->prepare(progress);
  _controller->write_pdfs(marked, folder.toStdString());
}

// The bar runs over the details first, then over the files.
void SearchWindow::_on_pdf_progress(int done, int total) {
  show_count(pdf_progress_dialog(), done, pdf_progress_text(done, total));
}

void SearchWindow::_on_export_pdf_success(const PdfBatchOutcome& outcome) {
  _say(_controller->pdf_job(), _pdf_batch_summary(outcome));
}

void SearchWindow::_on_export_pdf_error(const TaskFailure& failure) {
  _say_failed(_controller->pdf_job(), failure_text(failure));
}

// ---- Taxpayer check ----

void SearchWindow::_on_check_mst_clicked() {
  // Asked first, because without its credentials the status service cannot look up anything,
  // whatever rows are shown.
  if (!_controller->company().taxpayers()->is_configured()) {
    return _say(_controller->check_job(), status_service_not_configured_text());
  }
  // Goes by the rows shown, not the marked ones, so narrowing the filter also narrows the check.
  std::vector<std::size_t> places = table->model()->shown_places();
  if (places.empty()) {
    return _say(_controller->check_job(), nothing_to_do_text(NothingFor::CHECK));
  }
  MstCheckBatch batch = _controller->check_batch(places);
  // The bar counts tax codes to look up, which need not equal the number of rows. It can be 0 with
  // rows on screen, and that case gets a message of its own. It is read here because the batch is
  // moved away below.
  const int count = batch.codes_to_look_up();
  if (count == 0) {
    return _say(_controller->check_job(), nothing_to_do_text(NothingFor::COUNTERPARTY));
  }
  // The delay between requests is this service's own, not the one used for searches and details.
  _check_action->prepare(ActionProgress::counting(job_progress_title(_controller->check_job()), count,
                                                  check_progress_text(0, count))
                             .stoppable(pace_of(XINVOICE_MIN_DELAY_SECONDS)));
  _controller->check(std::move(batch), std::move(places));
}

void SearchWindow::_on_mst_progress(int done, int total) {
  show_count(mst_progress_dialog(), done, check_progress_text(done, total));
}

void SearchWindow::_on_check_mst_success(const MstCheckCounts& counts) {
  // The summary also says whether it deserves a warning, so a check that ran to its end can still
  // appear with the warning icon.
  const auto [text, warning] =
      _mst_check_summary(counts.checked, counts.risky, counts.failed, counts.credentials_refused);
  show_message_box(this, warning ? QMessageBox::Warning : QMessageBox::Information,
                   job_title(_controller->check_job()), text);
}

void SearchWindow::_on_check_mst_error(const QString& message) {
  _say_failed(_controller->check_job(), message);
}

// ---- The local store of details ----

void SearchWindow::_on_clear_store_clicked() {
  // A comparison still under way would remember the search again after the clear.
  if (_controller->busy()) return;
  const QString question = clear_store_question(_controller->company().changes()->remembers());
  if (!confirm(this, job_title(_controller->clear_job()), question)) return;
  _controller->clear_store();
}

void SearchWindow::_on_clear_store_success(std::pair<int, int> removed) {
  _say(_controller->clear_job(), store_cleared_text(removed, _controller->company().changes()->remembers()));
}

void SearchWindow::_on_clear_store_error(const QString& message) {
  _say_failed(_controller->clear_job(), message);
}

// One company's invoices never appear under another's: the rows go, and with them the
// marks, the sums and the check results; the filter and any pending retry go too.
void SearchWindow::_forget_results() {
  {
    // With the signal blocked, emptying the box does not filter the old rows once more just before
    // they are dropped.
    const QSignalBlocker quiet(filter_input);
    filter_input->clear();
  }
  table->set_invoices({});
  changes_bar->reset();
  // Refreshed once the table is empty, so the sums are taken over no rows and nothing of the last
  // company is left in them.
  totals_label->refresh();
  _show_choice_note();
}

// The state is read from the controller, so the two buttons stay disabled until the last running
// job ends. Changing company would swap the session under a running job. The clear button also
// belongs to its own ActionRunner, but it has to wait for the other jobs too.
void SearchWindow::_update_busy() {
  const bool busy = _controller->busy();
  search_filters->change_company_button->setEnabled(!busy);
  clear_store_button->setEnabled(!busy);
}

}  // namespace pharnel
