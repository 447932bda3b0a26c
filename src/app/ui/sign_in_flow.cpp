/*
 * Opens the sign-in dialog for two cases, an expired session and a change of company, and reports
 * either success through the one `signed_in` signal with the tax code. The recovery can also ask
 * for the dialog, always as an expired session.
 */
#include "app/ui/sign_in_flow.h"

#include <QLineEdit>
#include <QMessageBox>

#include "app/ui/sign_in_dialog.h"
#include "app/ui/texts.h"
#include "app/ui/widgets.h"
#include "app/workspace/company_session.h"
#include "app/workspace/session_recovery.h"

namespace pharnel {

SignInFlow::SignInFlow(CompanySession& company, SessionRecovery& recovery, QWidget* window)
    : QObject(window), _company(company), _recovery(recovery), _window(window) {
  connect(&_recovery, &SessionRecovery::sign_in_requested, this, [this] { open(true); });
}

void SignInFlow::offer_after_failure(const QString& title, const QString& message,
                                     std::function<void()> retry, const QString& retry_text) {
  // Offered before the box is shown, so declining to sign in now leaves the retry registered with
  // the recovery.
  _recovery.offer(std::move(retry), retry_text);
  if (show_message_box_with_choice(_window, QMessageBox::Critical, title, message, "Đăng nhập lại"))
    open(true);
}

void SignInFlow::open(bool expired) {
  auto* dialog = new SignInDialog(_company.session_manager(), expired ? "Đăng nhập lại" : "Đổi MST",
                                  sign_in_explanation(expired), _company.tax_code(), _window);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  if (!expired) {
    // Another company is typed over the current one.
    dialog->form->username_input->setFocus();
    dialog->form->username_input->selectAll();
  }
  // Reading from the dialog is fine here: `accepted` is emitted before its deferred deletion
  // happens.
  connect(dialog, &QDialog::accepted, this, [this, dialog] { emit signed_in(dialog->signed_in_tax_code()); });
  // Returns at once; the outcome arrives by signal.
  dialog->open();
}

}  // namespace pharnel
