#pragma once
// The main window: one tab per signed-in company, each a search window of its own over its
// own session, result and jobs. "Thêm công ty" signs in one more company; closing a tab signs
// that company out.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/services/session_manager.h"
#include "app/ui/save_places.h"
#include "app/ui/search_window.h"
#include "app/workspace/company_run.h"
#include "app/workspace/company_sessions.h"

class QCloseEvent;
class QPushButton;
class QTabWidget;

namespace pharnel {

class CompanyTabs : public QWidget {
  Q_OBJECT
 public:
  // Makes the search window of a company signed in through a manager of `sessions`.
  using WindowFactory = std::function<std::unique_ptr<SearchWindow>(SessionManager&)>;
  CompanyTabs(CompanySessions& sessions, WindowFactory make_window, QWidget* parent = nullptr);
  ~CompanyTabs() override;

  // A tab for `tax_code`, signed in through `manager`, which the list of sessions keeps.
  SearchWindow* add_company(std::unique_ptr<SessionManager> manager, const QString& tax_code);
  // Signs the company of tab `index` out and closes its tab; asks first when a job of it runs.
  // The last tab stays.
  void close_company(int index);

  int count() const;
  SearchWindow* window_at(int index) const;
  SearchWindow* current_window() const;
  std::vector<SearchWindow*> windows() const;

  // Stops every job of every tab and closes without asking (the system asked the program to end).
  void stop_and_close();

  // Opens the sign-in dialog of one more company.
  void _on_add_company_clicked();
  // Opens the settings dialog; what it changes reaches every tab.
  void _on_settings_clicked();
  // Chooses a run for many companies, then signs them in and runs it.
  void _on_run_many_clicked();

  QTabWidget* tabs;
  QPushButton* add_company_button;
  QPushButton* settings_button;
  QPushButton* run_many_button;
  std::shared_ptr<SavePlaces> save_places;
  // The services and store of a company of a run (the composition root's choice).
  CompanyRun::CompanyFactory make_run_company;
  QWidget* corner;  // the buttons beside the tabs
  SearchWindow::Confirm confirm;

 signals:
  // A company signed in and got its tab; a tab closed (its company signed out).
  void company_added(SearchWindow* window);
  void company_closed(const QString& tax_code);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  int _index_of(const SearchWindow* window) const;
  void _update_tab(SearchWindow* window);
  void _update_closable();
  // Removes the tab of `window` and signs its company out, once none of its jobs runs.
  void _finish_close(SearchWindow* window);

  CompanySessions& _sessions;
  WindowFactory _make_window;
  // A manager whose sign-in was cancelled, kept for the next "Thêm công ty": a task of its
  // dialog may still hold it.
  std::unique_ptr<SessionManager> _spare_session;
  bool _stopping = false;
};

}  // namespace pharnel
