#include "app/ui/login_window.h"

#include "config.h"

namespace pharnel {

LoginWindow::LoginWindow(SessionManager& session_manager, QWidget* parent)
    : QWidget(parent), _session_manager(session_manager) {
  setWindowTitle(QString::fromStdString(APP_TITLE));
}

}  // namespace pharnel
