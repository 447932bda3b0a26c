#pragma once
// The store of the invoice details that the portal returned, so that a repeat detail export
// need not ask for them again: the portal's JSON of each detail, keyed by the signed-in
// company, the invoice's source and its identity, with the time it was fetched. It lives in
// the local SQLite file (one per user) or in the office store that an accounting office
// shares (StoreBackend), where a detail one PC fetched serves every PC.
//
// Every call blocks on the database and is meant for a worker thread (run_blocking), never
// the background loop itself; each opens its own connection on the calling thread. The
// store is never in the way: a database that cannot be opened, read or written makes the
// call log a warning and report failure (an empty optional or false); a damaged local file
// is moved aside under a new name and a fresh one started; a clear removes such copies.

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/models/invoice.h"
#include "app/models/invoice_key.h"
#include "app/storage/store_backend.h"

namespace pharnel {

struct StoredDetail {
  InvoiceKey key;
  std::string json;  // the detail answer's body as the portal sent it
  std::chrono::system_clock::time_point fetched_at = std::chrono::system_clock::now();
};

class InvoiceStore {
 public:
  // The local file; `path` overrides its place (tests); by default it is default_path().
  explicit InvoiceStore(std::optional<QString> path = std::nullopt);
  // The store of the given backend, which the remembered results may share.
  explicit InvoiceStore(std::shared_ptr<StoreBackend> backend);
  InvoiceStore(const InvoiceStore&) = delete;
  InvoiceStore& operator=(const InvoiceStore&) = delete;

  // <user data folder>/pharnel/invoice-store.sqlite, e.g.
  // ~/.local/share/pharnel/invoice-store.sqlite on Linux.
  static QString default_path();
  // The local file's path; empty for the office store.
  const QString& path() const { return _path; }
  const std::shared_ptr<StoreBackend>& backend() const { return _backend; }

  // The stored JSON of each key, in the order of `keys` (absent where nothing is stored);
  // nothing when the store cannot be read.
  std::optional<std::vector<std::optional<std::string>>> load(const std::string& company,
                                                              const std::vector<InvoiceKey>& keys);
  // As load(), read into records by the portal's reading rules: a stored detail that no
  // longer reads is left out (null) so that it is fetched again. Each record starts with
  // the key's source and unchecked.
  // With `shared_clears`, the company's count of clears in the database, read on the same
  // snapshot, for save().
  std::optional<NewInvoiceList> load_records(const std::string& company, const std::vector<InvoiceKey>& keys,
                                             std::optional<long long>* shared_clears = nullptr);
  // Stores (or replaces) the details in one transaction: all of them or none. With
  // `clears_seen` (clears() when the batch began), nothing is written once a clear of this
  // program came since; with `shared_clears_seen` (from load_records), nothing once a clear
  // of any program came since, another PC's too.
  bool save(const std::string& company, const std::vector<StoredDetail>& details,
            std::optional<std::uint64_t> clears_seen = std::nullopt,
            std::optional<long long> shared_clears_seen = std::nullopt);
  // How many of the keys have a stored detail.
  std::optional<int> count(const std::string& company, const std::vector<InvoiceKey>& keys);
  // Removes every detail of the company, and every copy of the file set aside as damaged;
  // how many details were removed.
  std::optional<int> clear(const std::string& company);
  // How many clears were asked for so far.
  std::uint64_t clears() const { return _clears.load(); }
  // Why the file was refused (made by a newer program), in words for the user.
  std::optional<std::string> refusal() const { return _backend->refusal(); }

 private:
  std::optional<std::vector<std::optional<std::string>>> _load(const std::string& company,
                                                               const std::vector<InvoiceKey>& keys,
                                                               std::optional<long long>* shared_clears);

  std::shared_ptr<StoreBackend> _backend;
  QString _path;
  std::atomic<std::uint64_t> _clears{0};
};

}  // namespace pharnel
