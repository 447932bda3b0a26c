#pragma once
// The outcomes of taxpayer checks, kept per company served and tax code checked: the status,
// whether it is a risk, when it was checked and by whom. A check of the same code on the
// same day (Vietnam time) may take the kept outcome instead of a paid lookup; in the office
// store, a colleague's check serves every PC.
//
// Every call blocks on the database and is meant for a worker thread (run_blocking).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/storage/store_backend.h"

namespace pharnel {

struct StoredCheck {
  std::string tax_code;
  std::string status;  // as the service gave it ("" when it gave none)
  bool risky = false;
  long long checked_at_ms = 0;  // milliseconds since 1970-01-01 UTC
  std::string checked_by;       // filled when read: the OS user or the database role
};

class CheckOutcomeStore {
 public:
  explicit CheckOutcomeStore(std::shared_ptr<StoreBackend> backend);

  // The kept outcome of each code that was checked on the same Vietnamese calendar day as
  // `now_ms`; nothing when the store cannot be read.
  std::optional<std::map<std::string, StoredCheck>> same_day(const std::string& company,
                                                             const std::vector<std::string>& codes,
                                                             long long now_ms);
  // Keeps (or replaces) the outcomes, in one transaction; checked_by is the session's user.
  bool save(const std::string& company, const std::vector<StoredCheck>& checks);
  // Every kept outcome of the company (moving the local store up; tests).
  std::optional<std::vector<StoredCheck>> all(const std::string& company);

  const std::shared_ptr<StoreBackend>& backend() const { return _backend; }

 private:
  std::shared_ptr<StoreBackend> _backend;
};

// The day number (days since 1970-01-01) of a moment, in Vietnam (UTC+7, no summer time).
long long vietnam_day(long long ms);

}  // namespace pharnel
