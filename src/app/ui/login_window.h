#pragma once

#include <QWidget>

#include "app/infrastructure/session_manager.h"
#include "app/models/auth_models.h"

namespace pharnel {

class LoginWindow : public QWidget {
  Q_OBJECT
 public:
  explicit LoginWindow(SessionManager& session_manager, QWidget* parent = nullptr);

 signals:
  void login_succeeded(const pharnel::AuthSession& session);

 private:
  SessionManager& _session_manager;
};

}  // namespace pharnel
