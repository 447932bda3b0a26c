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
#include "app/ui/invoice_pdf_batch.h"
#include "app/ui/widgets.h"
#include "app/utils/dates.h"

class QCheckBox;
class QCloseEvent;
class QDateEdit;
class QLabel;
class QUrl;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pharnel {

class InvoiceTableView;

// The type and dates a search was made with. The rows shown keep the choice of their search:
// the exports, their suggested names and the check use it, whatever the widgets say now.
struct SearchChoice {
  InvoiceType invoice_type = InvoiceType::PURCHASE;
  Date from_date;
  Date to_date;
  bool operator==(const SearchChoice&) const = default;
};

class SearchWindow : public QWidget {
  Q_OBJECT
 public:
  // Asks where to save a workbook: (parent, caption, suggested path: the last folder used
  // for that kind of workbook and the suggested name) -> chosen path, or empty when
  // cancelled. Tests replace the platform dialog through it.
  using SaveFileDialog = std::function<QString(QWidget*, const QString&, const QString&)>;

  // Opens a file or folder with the desktop's own handler. Tests record instead.
  using OpenUrl = std::function<void(const QUrl&)>;

  // Asks the user to confirm: (parent, title, question) -> yes. Tests answer through it.
  using Confirm = std::function<bool(QWidget*, const QString&, const QString&)>;

  // Asks for a folder: (parent, caption, folder it starts in) -> chosen folder, or empty when
  // cancelled.
  using ChooseFolder = std::function<QString(QWidget*, const QString&, const QString&)>;

  // The window with the shipped status service, the local store of details and the
  // remembered search results (in the same file).
  explicit SearchWindow(SessionManager& session_manager, QWidget* parent = nullptr);
  // Tests choose the status service, and a store and a memory of results of their own or none.
  SearchWindow(SessionManager& session_manager, std::shared_ptr<TaxPayerService> taxpayer_service,
               std::shared_ptr<InvoiceStore> store = nullptr, std::shared_ptr<ResultMemory> memory = nullptr,
               QWidget* parent = nullptr);
  ~SearchWindow() override;

  // The company signed in (its tax code), shown in the window; set once the login succeeded.
  void set_company(const QString& tax_code);
  const QString& company() const { return _company; }

  // The rules of app/models/counterparty, under the names the window has always had.
  static std::optional<std::string> _infer_own_mst(const InvoiceList& invoices, InvoiceType invoice_type);
  static std::optional<std::string> _counterparty_mst(const Invoice& invoice, InvoiceType invoice_type);

  InvoiceType _current_invoice_type() const;
  InvoiceSearchFilter _build_filter() const;
  // The choice the widgets show now, and the one the rows shown were searched with (the
  // widgets' before the first search).
  SearchChoice _current_choice() const;
  SearchChoice _shown_choice() const;

  QRadioButton* purchase_radio;
  QRadioButton* sold_radio;
  QDateEdit* from_date_edit;
  QDateEdit* to_date_edit;
  QLineEdit* status_input;
  QPushButton* search_button;
  QLabel* total_label;
  QLabel* totals_label;
  QLineEdit* filter_input;
  QLabel* shown_choice_label;  // says so when the rows shown were searched with another choice
  QPushButton* clear_store_button;
  QPushButton* select_all_button;
  QPushButton* deselect_all_button;
  QPushButton* export_list_button;
  QPushButton* export_detail_button;
  QPushButton* check_mst_button;
  QPushButton* export_pdf_button;
  PromoBanner* promo_banner;
  InvoiceTableView* table;
  QLabel* company_label;
  QPushButton* change_company_button;
  // Shown after the portal stopped accepting the session: the way to sign in again, then
  // the way to run the failed action again.
  QWidget* session_bar;
  QLabel* session_bar_label;
  QPushButton* session_bar_button;
  // After a search that was compared with the last one: what changed, the way to the
  // invoices gone from the portal, and the toggle that shows only new and changed rows.
  QWidget* changes_bar;
  QLabel* changes_label;
  QPushButton* vanished_button;
  QCheckBox* changes_only_check;

  SaveFileDialog save_file_dialog;
  Confirm confirm;
  OpenUrl open_url;
  ChooseFolder choose_folder;

  ProgressDialog* progress_dialog() const { return _search_action->dialog(); }
  ProgressDialog* detail_progress_dialog() const { return _detail_action->dialog(); }
  ProgressDialog* mst_progress_dialog() const { return _check_action->dialog(); }
  ProgressDialog* pdf_progress_dialog() const { return _pdf_action->dialog(); }

  // The handlers, public so that tests can drive each step. Each action's runner enables its
  // button and closes its progress box before the success or failure handler runs.
  void _on_search_clicked();
  void _on_search_progress(int done, int total);
  void _on_search_success(InvoiceList invoices);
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
  void _on_check_mst_success(const MstCheckBatch& batch);
  void _on_check_mst_error(const QString& message);

  // Opens a view of the row's invoice, independent of what the table does next.
  void _open_invoice_view(const InvoicePtr& invoice);

  void _on_export_pdf_clicked();
  void _on_pdf_progress(int done, int total);
  void _on_export_pdf_success(const PdfBatchOutcome& outcome);
  void _on_export_pdf_error(const QString& message);

  // Compares the rows just shown with the last search of their days, off the GUI thread;
  // the marks and the line follow when it is done.
  void _compare_with_last_search(const InvoiceSearchFilter& filter, const InvoiceList& rows);
  void _on_changes_compared(const SearchChanges& changes, const InvoiceList& rows);
  // The invoices of the last comparison that the portal no longer returns, in a dialog.
  void _on_vanished_clicked();

  void _on_clear_store_clicked();
  // How many stored details and how many remembered records went.
  void _on_clear_store_success(std::pair<int, int> removed);
  void _on_clear_store_error(const QString& message);

  void _on_change_company_clicked();
  // A successful sign-in of the dialog: another company starts afresh, the same one keeps
  // everything and may run the failed action again.
  void _on_signed_in(const QString& tax_code);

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
  void _show_count();
  void _show_totals();
  void _show_choice_note();
  // `kind` names the kind of workbook, whose last folder is remembered apart.
  QString _ask_save_path(const QString& caption, const std::string& suggested, const QString& kind);
  // Where a dialog for `kind` starts: its last folder, else the user's documents.
  QString _start_folder(const QString& kind) const;
  void _remember_folder(const QString& kind, const QString& folder) const;
  Date _from_date() const;
  Date _to_date() const;
  void _run_search(const InvoiceSearchFilter& filter);
  void _run_detail_export(InvoiceList rows, InvoiceType invoice_type, const QString& path);
  void _run_pdf_batch(InvoiceList rows, InvoiceType invoice_type, const QString& folder);
  // After a failure because the session is no longer accepted: offers to sign in again, and
  // keeps `retry` for the moment it succeeded.
  void _offer_sign_in_again(const QString& title, const QString& message, std::function<void()> retry,
                            const QString& retry_text);
  void _open_sign_in_dialog(bool expired);
  void _update_change_company_button();
  void _forget_results();

  SessionManager& _session_manager;
  QString _company;
  std::function<void()> _retry;  // the action that failed on the expired session
  QString _retry_text;
  bool _retry_ready = false;  // signed in again: the bar's button runs _retry
  // Shared with running tasks, which may end after the window is gone.
  std::shared_ptr<InvoiceService> _invoice_service;
  std::shared_ptr<TaxPayerService> _taxpayer_service;
  std::shared_ptr<ChangeService> _change_service;
  int _shown_result = 0;                        // counts the results shown, so a late comparison
                                                // of an earlier one is dropped
  std::vector<VanishedInvoice> _vanished;       // of the rows shown
  QPointer<AsyncTaskSignals> _pending_signals;  // the latest submission of any action
  // One runner per action: its button, its progress box and its progress notifier.
  ActionRunner* _search_action = nullptr;
  ActionRunner* _list_action = nullptr;
  ActionRunner* _detail_action = nullptr;
  ActionRunner* _check_action = nullptr;
  ActionRunner* _clear_store_action = nullptr;
  ActionRunner* _pdf_action = nullptr;
  std::shared_ptr<_ProgressSignal> _stored_signal;  // (stored, marked) before a detail batch
  std::optional<SearchChoice> _searching;           // the choice of the search under way
  std::optional<SearchChoice> _shown;               // the choice of the rows shown
};

// The summary of a taxpayer check and whether it is a warning (something risky or failed).
std::pair<QString, bool> _mst_check_summary(int checked, int risky, int failed, bool credentials_refused);

}  // namespace pharnel
