#pragma once
// Signing a company's window in: again after the portal stopped accepting the session (with
// the offer to run the failed job again), or as another company ("Đổi MST").

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace pharnel {

class CompanySession;
class SessionRecovery;

class SignInFlow : public QObject {
  Q_OBJECT
 public:
  // The dialogs open over `window`; the company signs in through its own session.
  SignInFlow(CompanySession& company, SessionRecovery& recovery, QWidget* window);

  // A job failed on the ended session: says so with the way to sign in again, and keeps
  // `retry` (named `retry_text`) for the moment that succeeded.
  void offer_after_failure(const QString& title, const QString& message, std::function<void()> retry,
                           const QString& retry_text);
  // The sign-in dialog: to sign in again (`expired`) or as another company.
  void open(bool expired);

 signals:
  void signed_in(const QString& tax_code);

 private:
  CompanySession& _company;
  SessionRecovery& _recovery;
  QWidget* _window;
};

}  // namespace pharnel
