#pragma once
// Secrets the user lets us keep (a company's portal password, the status service's key), kept
// in the desktop's keyring through its Secret Service and never in a file of ours.

#include <QCoroTask>
#include <QString>
#include <string>

namespace pharnel {

enum class SecretOutcome {
  Done,         // read, written or removed
  NotFound,     // nothing kept under the name (a removal of nothing counts as Done)
  Unavailable,  // no keyring, or it is locked or refused us: the caller goes on without it
};

struct SecretResult {
  SecretOutcome outcome = SecretOutcome::Unavailable;
  std::string value;   // the secret read; empty otherwise
  std::string reason;  // the keyring's own words when Unavailable, for the log only
  bool ok() const { return outcome == SecretOutcome::Done; }
};

// The line shown when the keyring cannot be used.
QString keyring_unavailable_text();

// Each call is one keyring job, finished when the task ends; a task never throws. Run on a
// thread with an event loop (the window's, in practice): the keyring is reached over D-Bus.
class SecretStore {
 public:
  // `service` groups the entries in the keyring (the program's name by default).
  explicit SecretStore(QString service = {});

  QCoro::Task<SecretResult> read(std::string name) const;
  QCoro::Task<SecretResult> write(std::string name, std::string value) const;
  QCoro::Task<SecretResult> remove(std::string name) const;

  // The name under which a company's portal password is kept.
  static std::string portal_password_name(const std::string& tax_code);
  // The name under which the status service's key is kept.
  static std::string xinvoice_key_name();

 private:
  QString _service;
};

}  // namespace pharnel
