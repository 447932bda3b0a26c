#pragma once

#include <QWidget>

#include "app/infrastructure/session_manager.h"

namespace pharnel {

class SearchWindow : public QWidget {
  Q_OBJECT
 public:
  explicit SearchWindow(SessionManager& session_manager, QWidget* parent = nullptr);

 private:
  SessionManager& _session_manager;
};

}  // namespace pharnel
