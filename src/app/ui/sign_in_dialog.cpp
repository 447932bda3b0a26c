/*
 * Wraps the sign-in form in a modal dialog with an explanation above it and a cancel button below.
 * The form does the login; when it reports success, the dialog keeps the tax code and accepts
 * itself.
 */
#include "app/ui/sign_in_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pharnel {

SignInDialog::SignInDialog(SessionManager& session_manager, const QString& title, const QString& explanation,
                           const QString& tax_code, QWidget* parent)
    : QDialog(parent) {
  setObjectName("sign_in_dialog");
  setWindowTitle(title);
  setModal(true);
  setMinimumWidth(420);
  auto* layout = new QVBoxLayout(this);
  explanation_label = new QLabel(explanation, this);
  explanation_label->setObjectName("sign_in_explanation_label");
  explanation_label->setWordWrap(true);
  explanation_label->setTextFormat(Qt::PlainText);
  layout->addWidget(explanation_label);
  form = new SignInForm(session_manager, this, layout);
  form->username_input->setText(tax_code);
  cancel_button = new QPushButton("Hủy", this);
  cancel_button->setObjectName("sign_in_cancel_button");
  // Push buttons in a dialog are auto-default, so without this Enter could press cancel.
  cancel_button->setAutoDefault(false);
  layout->addWidget(cancel_button);
  // The tax code is usually the one already signed in: the password is what is typed next.
  // Without one (another company), the tax code is.
  if (tax_code.isEmpty()) {
    form->username_input->setFocus();
  } else {
    form->password_input->setFocus();
  }
  connect(cancel_button, &QPushButton::clicked, this, &SignInDialog::reject);
  connect(form, &SignInForm::signed_in, this, [this](const AuthSession&, const QString& signed_in) {
    // Stored before `accept()`, because listeners to `accepted` read it at once.
    _signed_in_tax_code = signed_in;
    accept();
  });
}

// Escape and the window's close button also end up here, so they are held back during a login just
// like the cancel button.
void SignInDialog::reject() {
  if (form->busy()) return;
  QDialog::reject();
}

}  // namespace pharnel
