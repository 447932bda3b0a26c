#pragma once
// The first window: captcha, tax code and password, and the login on the background loop.

#include <QWidget>

#include "app/models/auth_models.h"
#include "app/services/session_manager.h"
#include "app/ui/captcha_image.h"
#include "app/ui/sign_in_form.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace pharnel {

class LoginWindow : public QWidget {
  Q_OBJECT
 public:
  explicit LoginWindow(SessionManager& session_manager, QWidget* parent = nullptr);

  static QString _friendly_error(const QString& message) { return SignInForm::_friendly_error(message); }

  // The tax code of the last successful login; empty before one.
  const QString& signed_in_tax_code() const { return _signed_in_tax_code; }

  SignInForm* form;
  // The form's widgets, under the names the window has always had.
  QLineEdit* username_input;
  QLineEdit* password_input;
  QLineEdit* captcha_input;
  QLabel* captcha_image_label;
  QPushButton* refresh_captcha_button;
  QPushButton* login_button;

 signals:
  void login_succeeded(const pharnel::AuthSession& session);

 private:
  QString _signed_in_tax_code;
};

}  // namespace pharnel
