#include "app/ui/login_window.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/widgets.h"
#include "config.h"

namespace pharnel {

LoginWindow::LoginWindow(SessionManager& session_manager, QWidget* parent) : QWidget(parent) {
  setObjectName("login_window");
  setWindowTitle(QString::fromStdString(APP_TITLE));
  // Wide enough that the footer reads in two lines, not five.
  setMinimumWidth(460);
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(QString::fromStdString(APP_NAME), this);
  title->setObjectName("title_label");
  title->setAlignment(Qt::AlignCenter);
  title->setStyleSheet("font-weight: bold; font-size: 16px;");
  layout->addWidget(title);
  // The form asks for the first captcha as it is built, before the window is shown.
  form = new SignInForm(session_manager, this, layout);
  auto* footer = build_branding_footer();
  footer->setObjectName("footer");
  layout->addWidget(footer);
  username_input = form->username_input;
  password_input = form->password_input;
  captcha_input = form->captcha_input;
  captcha_image_label = form->captcha_image_label;
  refresh_captcha_button = form->refresh_captcha_button;
  login_button = form->login_button;
  connect(form, &SignInForm::signed_in, this, [this](const AuthSession& session, const QString& tax_code) {
    _signed_in_tax_code = tax_code;
    emit login_succeeded(session);
  });
}

}  // namespace pharnel
