#pragma once
// The flow from the login window to the main window of tabs, one per signed-in company.

#include <QPointer>
#include <functional>
#include <memory>

#include "app/services/session_manager.h"
#include "app/ui/company_tabs.h"
#include "app/ui/login_window.h"
#include "app/ui/search_window.h"
#include "app/workspace/company_sessions.h"

namespace pharnel {

class AppController {
 public:
  AppController();
  // Tests point the flow at a fake portal and a fake status service: the first company signs
  // in through `session_manager`, further ones through managers of `make_session`.
  using SearchWindowFactory = std::function<std::unique_ptr<SearchWindow>(SessionManager&)>;
  explicit AppController(std::unique_ptr<SessionManager> session_manager,
                         SearchWindowFactory search_window_factory = {},
                         CompanySessions::SessionFactory make_session = {});

  void _on_login_succeeded(const AuthSession& session);

  // Every signed-in company; the first one's manager moves in at the first sign-in.
  std::unique_ptr<CompanySessions> sessions;
  std::unique_ptr<SessionManager> session_manager;
  std::unique_ptr<LoginWindow> login_window;
  std::unique_ptr<CompanyTabs> main_window;
  // The first company's search window, a tab of the main window.
  QPointer<SearchWindow> search_window;

 private:
  SearchWindowFactory _search_window_factory;
};

// A warning for each run-time address given in the environment, used or refused.
void _log_address_overrides();

// Creates the Qt application, runs the flow and returns the event loop's exit code.
int run_application(int argc, char** argv);

}  // namespace pharnel
