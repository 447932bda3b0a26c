#pragma once
// The main window: search filters, the invoice table, the two workbook exports and the
// counterparty taxpayer check, each running on the background loop.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/infrastructure/async_runner.h"
#include "app/models/invoice.h"
#include "app/models/invoice_search.h"
#include "app/services/change_service.h"
#include "app/services/counterparty_check.h"
#include "app/services/invoice_service.h"
#include "app/services/session_manager.h"
#include "app/services/taxpayer_service.h"
#include "app/ui/action_runner.h"
#include "app/ui/file_written_box.h"
#include "app/ui/save_places.h"
#include "app/ui/texts.h"
#include "app/ui/totals_line.h"
#include "app/ui/widgets.h"
#include "app/utils/dates.h"
#include "app/workspace/export_jobs.h"
#include "app/workspace/search_controller.h"

class QCheckBox;
class QCloseEvent;
class QDateEdit;
class QLabel;
class QUrl;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pharnel {

class ChangesBar;
class FiguresRow;
class SearchFilters;
class InvoiceTableView;
class SessionBar;
class SignInFlow;

class SearchWindow : public QWidget {
  Q_OBJECT
 public:
  using OpenUrl = pharnel::OpenUrl;

  // Asks the user to confirm: (parent, title, question) -> yes. Tests answer through it.
  using Confirm = std::function<bool(QWidget*, const QString&, const QString&)>;

  // The window with the shipped status service, the local store of details and the
  // remembered search results (in the same file).
  explicit SearchWindow(SessionManager& session_manager, QWidget* parent = nullptr);
  // Tests choose the status service, and a store and a memory of results of their own or none.
  SearchWindow(SessionManager& session_manager, std::shared_ptr<TaxPayerService> taxpayer_service,
               std::shared_ptr<InvoiceStore> store = nullptr, std::shared_ptr<ResultMemory> memory = nullptr,
               QWidget* parent = nullptr);
  // The window of `company`'s work; `places` are shared with the program's other windows.
  explicit SearchWindow(std::shared_ptr<CompanySession> company, std::shared_ptr<SavePlaces> places = nullptr,
                        QWidget* parent = nullptr);
  ~SearchWindow() override;

  // The company signed in (its tax code), shown in the window; set once the login succeeded.
  void set_company(const QString& tax_code);
  const QString& company() const { return _controller->company().tax_code(); }
  SearchController& controller() { return *_controller; }

  // Stops every job, as "Hủy" does, and closes without asking (the system asked the program
  // to end).
  void stop_and_close();

  // The rules of app/models/counterparty, under the names the window has always had.
  static std::optional<std::string> _infer_own_mst(const InvoiceList& invoices, InvoiceType invoice_type);
  static std::optional<std::string> _counterparty_mst(const Invoice& invoice, InvoiceType invoice_type);

  InvoiceType _current_invoice_type() const;
  InvoiceSearchFilter _build_filter() const;
  // The choice the widgets show now, and the one the rows shown were searched with (the
  // widgets' before the first search).
  SearchChoice _current_choice() const;
  SearchChoice _shown_choice() const;

  SearchFilters* search_filters;  // the type, the days, the status, "TRA CỨU" and the company
  QLabel* total_label;
  TotalsLine* totals_label;
  QLineEdit* filter_input;
  QLabel* shown_choice_label;  // says so when the rows shown were searched with another choice
  QPushButton* clear_store_button;
  QPushButton* select_all_button;
  QPushButton* deselect_all_button;
  QPushButton* export_list_button;
  QPushButton* export_detail_button;
  QPushButton* check_mst_button;
  QPushButton* export_pdf_button;
  QPushButton* vat_summary_button;
  FiguresRow* figures_row;  // which rows the sums count, the prefetch, the store in use
  PromoBanner* promo_banner;
  InvoiceTableView* table;
  // Shown after the portal stopped accepting the session: the way to sign in again, then
  // the way to run the failed action again.
  SessionBar* session_bar;
  // After a search that was compared with the last one: what changed.
  ChangesBar* changes_bar;

  std::shared_ptr<SavePlaces> save_places;
  Confirm confirm;
  OpenUrl open_url;

  ProgressDialog* progress_dialog() const { return _search_action->dialog(); }
  ProgressDialog* detail_progress_dialog() const { return _detail_action->dialog(); }
  ProgressDialog* mst_progress_dialog() const { return _check_action->dialog(); }
  ProgressDialog* pdf_progress_dialog() const { return _pdf_action->dialog(); }

  // The handlers, public so that tests can drive each step. Each action's runner enables its
  // button and closes its progress box before the success or failure handler runs.
  void _on_search_clicked();
  void _on_search_progress(int done, int total);
  // The controller's result is new: the table shows its rows.
  void _on_search_success();
  void _on_search_error(const TaskFailure& failure);
  void _on_select_all_clicked();
  void _on_deselect_all_clicked();

  void _on_export_list_clicked();
  void _on_export_list_success(const std::string& final_path);
  void _on_export_list_error(const QString& message);

  void _on_export_detail_clicked();
  void _on_detail_progress(int done, int total);
  void _on_details_stored(int stored, int total);
  void _on_export_detail_success(const std::pair<std::string, int>& outcome);
  void _on_export_detail_error(const TaskFailure& failure);

  void _on_check_mst_clicked();
  void _on_mst_progress(int done, int total);
  void _on_check_mst_success(const MstCheckCounts& counts);
  void _on_check_mst_error(const QString& message);

  // Opens a view of the row's invoice, independent of what the table does next.
  void _open_invoice_view(const InvoicePtr& invoice, const CheckNote& check);

  void _on_vat_summary_clicked();
  void _on_export_pdf_clicked();
  void _on_pdf_progress(int done, int total);
  void _on_export_pdf_success(const PdfBatchOutcome& outcome);
  void _on_export_pdf_error(const TaskFailure& failure);

  // The comparison of the rows shown with the last search of their days is done: the marks
  // and the line follow.
  void _on_changes_compared(const SearchChanges& changes);

  void _on_clear_store_clicked();
  // How many stored details and how many remembered records went.
  void _on_clear_store_success(std::pair<int, int> removed);
  void _on_clear_store_error(const QString& message);

  // The user stopped a long action: nothing was written or changed, and the window says so.
  void _on_action_cancelled(const QString& title, const QString& text);

  // Keeps the size, place and columns for the next start.
  void _save_view_state() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void _build_layout();
  void _build_actions();
  void _restore_view_state();
  // The success box of an export, with "Mở file" and "Mở thư mục" beside OK.
  void _show_export_success(const QString& title, const QString& text, const std::string& path);
  void _on_filter_edited(const QString& text);
  // The box of `job` that tells the user something, and the one that says it failed.
  void _say(const Job& job, const QString& text);
  void _say_failed(const Job& job, const QString& text);
  void _show_choice_note();
  void _bind_outcomes();
  // Another company, the clear and closing wait for every job of the set.
  void _update_busy();
  void _forget_results();

  // The company, its services and jobs: services are shared with running tasks, which may end
  // after the window is gone.
  SearchController* _controller;
  // Signing in again, and another company: a successful sign-in of another company starts
  // afresh, the same one keeps everything and may run the failed action again.
  SignInFlow* _sign_in = nullptr;
  bool _stopping = false;  // closing without asking
  // One runner per action: its button, its progress box and its progress notifier.
  ActionRunner* _search_action = nullptr;
  ActionRunner* _list_action = nullptr;
  ActionRunner* _detail_action = nullptr;
  ActionRunner* _check_action = nullptr;
  ActionRunner* _clear_store_action = nullptr;
  ActionRunner* _pdf_action = nullptr;
};

}  // namespace pharnel
