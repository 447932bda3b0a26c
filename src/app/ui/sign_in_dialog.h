#pragma once
// The sign-in flow of the login window as a modal dialog over the search window: to sign in
// again when the portal no longer accepts the session, or to sign in with another company.

#include <QDialog>
#include <QString>

#include "app/services/session_manager.h"
#include "app/ui/sign_in_form.h"

class QLabel;
class QPushButton;

namespace pharnel {

class SignInDialog : public QDialog {
  Q_OBJECT
 public:
  // `title` and `explanation` say why the dialog is asked for; the tax-code field starts
  // with `tax_code`. The captcha is asked for at once and arrives into the open dialog.
  SignInDialog(SessionManager& session_manager, const QString& title, const QString& explanation,
               const QString& tax_code, QWidget* parent = nullptr);

  // The company signed in, once the dialog was accepted.
  const QString& signed_in_tax_code() const { return _signed_in_tax_code; }

  // Closing is refused while a login is under way: its outcome would replace the session
  // behind the back of a dialog that was cancelled.
  void reject() override;

  SignInForm* form;
  QLabel* explanation_label;
  QPushButton* cancel_button;

 private:
  QString _signed_in_tax_code;
};

}  // namespace pharnel
