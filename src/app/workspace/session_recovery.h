#pragma once
// The offer to sign in again after the portal stopped accepting the session, and to run the
// failed work again once signed in. One per company, shared by every window of it (the
// search window and the invoice views), so that one sign-in serves them all.

#include <QObject>
#include <QString>
#include <functional>

namespace pharnel {

class CompanySession;

class SessionRecovery : public QObject {
  Q_OBJECT
 public:
  explicit SessionRecovery(CompanySession& company, QObject* parent = nullptr);

  // A job failed on the expired session: `retry` runs it again, `retry_text` names it
  // ("Tra cứu lại"). A later offer replaces an earlier one.
  void offer(std::function<void()> retry, const QString& retry_text);
  // Asks the window to open the sign-in dialog.
  void request_sign_in() { emit sign_in_requested(); }
  // Runs the offered retry once signed in again; before that, asks to sign in.
  void retry();
  // Another company: the offer goes.
  void drop();

  bool offered() const { return static_cast<bool>(_retry); }
  bool ready() const { return _ready; }
  const QString& retry_text() const { return _retry_text; }

 signals:
  // The offer was made, became ready after signing in, or went.
  void changed();
  void sign_in_requested();

 private:
  std::function<void()> _retry;
  QString _retry_text;
  bool _ready = false;  // signed in again: `retry()` runs the work
};

}  // namespace pharnel
