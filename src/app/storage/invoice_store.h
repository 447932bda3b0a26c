#pragma once
// A local store of the invoice details that the portal returned, so that a repeat detail
// export need not ask for them again. One SQLite file in the user's data folder holds the
// portal's JSON of each detail, keyed by the signed-in company, the invoice's source and
// its identity, with the time it was fetched.
//
// Every call blocks on the file and is meant for a worker thread (run_blocking), never
// the background loop itself. Calls may come from any thread: each opens its own
// connection on the calling thread and closes it again, and one call runs at a time.
// The store is never in the way: a file that cannot be opened, read or written makes the
// call log a warning and report failure (an empty optional or false); a damaged file is
// moved aside under a new name and a fresh one started; a clear removes such copies.

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/models/invoice.h"
#include "app/models/invoice_key.h"
#include "app/storage/store_file.h"

namespace pharnel {

struct StoredDetail {
  InvoiceKey key;
  std::string json;  // the detail answer's body as the portal sent it
  std::chrono::system_clock::time_point fetched_at = std::chrono::system_clock::now();
};

class InvoiceStore {
 public:
  // `path` overrides the file's place (tests); by default it is default_path().
  explicit InvoiceStore(std::optional<QString> path = std::nullopt);
  InvoiceStore(const InvoiceStore&) = delete;
  InvoiceStore& operator=(const InvoiceStore&) = delete;

  // <user data folder>/pharnel/invoice-store.sqlite, e.g.
  // ~/.local/share/pharnel/invoice-store.sqlite on Linux.
  static QString default_path();
  const QString& path() const { return _file.path(); }

  // The stored JSON of each key, in the order of `keys` (absent where nothing is stored);
  // nothing when the store cannot be read.
  std::optional<std::vector<std::optional<std::string>>> load(const std::string& company,
                                                              const std::vector<InvoiceKey>& keys);
  // As load(), read into records by the portal's reading rules: a stored detail that no
  // longer reads is left out (null) so that it is fetched again. Each record starts with
  // the key's source and unchecked.
  std::optional<InvoiceList> load_records(const std::string& company, const std::vector<InvoiceKey>& keys);
  // Stores (or replaces) the details in one transaction: all of them or none. With
  // `clears_seen` (clears() when the batch began), nothing is written once a clear came since.
  bool save(const std::string& company, const std::vector<StoredDetail>& details,
            std::optional<std::uint64_t> clears_seen = std::nullopt);
  // How many of the keys have a stored detail.
  std::optional<int> count(const std::string& company, const std::vector<InvoiceKey>& keys);
  // Removes every detail of the company, and every copy of the file set aside as damaged;
  // how many details were removed.
  std::optional<int> clear(const std::string& company);
  // How many clears were asked for so far.
  std::uint64_t clears() const { return _clears.load(); }
  // Why the file was refused (made by a newer program), in words for the user.
  std::optional<std::string> refusal() const { return _file.refusal(); }

 private:
  StoreFile _file;
  std::atomic<std::uint64_t> _clears{0};
};

}  // namespace pharnel
