#include "app/app_controller.h"

#include <QApplication>
#include <QIcon>
#include <clocale>

#include "app/infrastructure/async_runner.h"
#include "app/infrastructure/logger.h"
#include "app/infrastructure/termination_signals.h"
#include "app/ui/office_store_dialog.h"
#include "app/ui/qt_texts.h"
#include "app/utils/program_paths.h"
#include "config.h"

namespace pharnel {
namespace {

// The window icon, with a log line that tells support which file it came from.
QIcon _load_window_icon(const Logger& log) {
  const QString path = resource_path(APP_ICON_PATH);
  QIcon icon(path);
  // A QIcon of a missing file is not null; only drawing it tells.
  if (icon.pixmap(32, 32).isNull()) {
    log.warning("Window icon not found or unreadable: %s; the default icon is used", path.toStdString());
    return QIcon();
  }
  log.info("Window icon: %s", path.toStdString());
  return icon;
}

}  // namespace

void _log_address_overrides() {
  const Logger logger = get_logger("app.app_controller");
  for (const auto& address : address_overrides()) {
    if (address.problem.empty()) {
      logger.warning("%s is set: using %s in place of the built-in address", address.variable,
                     address.in_use);
    } else {
      logger.warning("Ignoring %s=%s: %s; using the built-in address %s", address.variable, address.value,
                     address.problem, address.in_use);
    }
  }
}

AppController::AppController() : AppController(std::make_unique<SessionManager>()) {}

AppController::AppController(std::unique_ptr<SessionManager> manager,
                             SearchWindowFactory search_window_factory,
                             CompanySessions::SessionFactory make_session)
    : sessions(std::make_unique<CompanySessions>(std::move(make_session))),
      session_manager(std::move(manager)),
      login_window(std::make_unique<LoginWindow>(*session_manager)),
      _search_window_factory(std::move(search_window_factory)) {
  QObject::connect(login_window.get(), &LoginWindow::login_succeeded,
                   [this](const AuthSession& session) { _on_login_succeeded(session); });
  login_window->show();
}

void AppController::_on_login_succeeded(const AuthSession&) {
  if (main_window) return;
  // The composition root: each company's session with its services and stores, and the save
  // places every window shares.
  auto places = std::make_shared<SavePlaces>();
  CompanyTabs::WindowFactory make_window = [this, places](SessionManager& manager) {
    return _search_window_factory
               ? _search_window_factory(manager)
               : std::make_unique<SearchWindow>(
                     std::make_shared<CompanySession>(manager, chosen_store_backend()), places);
  };
  main_window = std::make_unique<CompanyTabs>(*sessions, std::move(make_window));
  main_window->save_places = places;
  // Shown before the login window closes, so there is always a visible window. The login
  // window stays (hidden) and keeps its reference to the first manager, which the list of
  // sessions now owns.
  search_window = main_window->add_company(std::move(session_manager), login_window->signed_in_tax_code());
  main_window->show();
  login_window->close();
}

int run_application(int argc, char** argv) {
  QApplication app(argc, argv);
  // Numbers in the workbooks are printed through the C locale; a Vietnamese locale
  // would write 1234,5 and break the file.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(QString::fromStdString(APP_NAME));
  // Lets the desktop match the windows with the menu entry, and so with its icon.
  QApplication::setDesktopFileName("pharnel");
  install_qt_vietnamese_texts(app);
  set_log_file(current_program_paths().log_file.toStdString());
  const Logger log = get_logger("app.app_controller");
  log.info("Started %s v%s from %s", QApplication::applicationName().toStdString(), APP_VERSION,
           QApplication::applicationDirPath().toStdString());
  _log_address_overrides();
  QApplication::setWindowIcon(_load_window_icon(log));
  AppController controller;
  close_windows_on_termination_signals([&controller] {
    // The system asks the program to end: running jobs stop as with "Hủy", without a question.
    if (controller.main_window) controller.main_window->stop_and_close();
    QApplication::closeAllWindows();
  });
  const int exit_code = QApplication::exec();
  AsyncRunner::instance().shutdown();
  return exit_code;
}

}  // namespace pharnel
