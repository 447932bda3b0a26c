/*
 * Holds one retry and whether it may run yet: `offer` stores it, signing in again makes it ready,
 * `retry` runs it once or asks to sign in, and a change of company drops it.
 */
#include "app/workspace/session_recovery.h"

#include <utility>

#include "app/workspace/company_session.h"

namespace pharnel {

SessionRecovery::SessionRecovery(CompanySession& company, QObject* parent) : QObject(parent) {
  connect(&company, &CompanySession::signed_in_again, this, [this] {
    if (!_retry) return;
    _ready = true;
    emit changed();
  });
  connect(&company, &CompanySession::company_changed, this, &SessionRecovery::drop);
}

void SessionRecovery::offer(std::function<void()> retry, const QString& retry_text) {
  _retry = std::move(retry);
  _retry_text = retry_text;
  _ready = false;
  emit changed();
}

void SessionRecovery::retry() {
  if (!_retry || !_ready) return request_sign_in();
  // Taken out before the call: the work may expire again and offer a new retry, which clearing
  // afterwards would wipe.
  auto retry = std::exchange(_retry, nullptr);
  _ready = false;
  emit changed();
  retry();
}

void SessionRecovery::drop() {
  _retry = nullptr;
  _ready = false;
  emit changed();
}

}  // namespace pharnel
