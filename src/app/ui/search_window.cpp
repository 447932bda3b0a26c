#include "app/ui/search_window.h"

#include "config.h"

namespace pharnel {

SearchWindow::SearchWindow(SessionManager& session_manager, QWidget* parent)
    : QWidget(parent), _session_manager(session_manager) {
  setWindowTitle(QString::fromStdString(APP_TITLE));
  resize(1000, 640);
}

}  // namespace pharnel
