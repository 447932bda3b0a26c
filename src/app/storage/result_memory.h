#pragma once
// Remembered search results: for each company (its own tax code), invoice type, source and
// status filter, the list records that the portal returned, each with when it was first
// and last seen, and which days each search covered and who made it. It lives in the
// store's database (the local file or the office store, StoreBackend), in tables of its own,
// and answers what a new search brings against the last search of each of its days, whoever
// made it.
//
// Every call blocks on the database and is meant for a worker thread (run_blocking); see
// StoreBackend for connections and failures.

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/invoice.h"
#include "app/storage/invoice_store.h"
#include "app/storage/store_backend.h"

namespace pharnel {

// One record of a new search result.
struct RememberedEntry {
  InvoiceKey key;          // its source and identity
  std::optional<int> day;  // its issue day (days since 1970-01-01, Vietnam time), if readable
  std::uint64_t content_hash = 0;
};

// A record as the store held it.
struct RememberedRecord {
  InvoiceKey key;
  std::string json;
  long long first_seen_ms = 0;  // milliseconds since 1970-01-01 UTC
  long long last_seen_ms = 0;
};

struct RecordedSearch {
  enum class Outcome {
    NOT_COMPARED,  // its day was not covered by an earlier search, or it cannot be remembered
    NEW,           // its day was covered, and the last search of that day did not return it
    UNCHANGED,     // the last search of its day returned it with the same content
    CHANGED,       // ... with other content; `previous` holds what it was
  };
  struct Entry {
    Outcome outcome = Outcome::NOT_COMPARED;
    std::optional<std::string> previous;  // the stored JSON, for CHANGED
  };
  std::vector<Entry> entries;                     // one per entry given, in order
  std::vector<RememberedRecord> vanished;         // returned by the last search of their day, not now
  std::vector<long long> previous_searches_ms;    // the searches compared against, oldest first
  std::vector<std::string> previous_searched_by;  // who made each of them (OS user or database role)
  int days = 0;                                   // days of the range
  int uncovered_days = 0;                         // days of the range no earlier search covered
};

class ResultMemory {
 public:
  // The local file; `path` overrides its place (tests); by default the local store's file.
  explicit ResultMemory(std::optional<QString> path = std::nullopt);
  // The memory in the given backend, which the detail store may share.
  explicit ResultMemory(std::shared_ptr<StoreBackend> backend);

  // The local file's path; empty for the office store.
  const QString& path() const { return _path; }
  const std::shared_ptr<StoreBackend>& backend() const { return _backend; }

  // Compares the entries, the whole result of a search of the days first_day..last_day
  // (inclusive) by `company` for `invoice_type` with the status filter `status` ("" for
  // none), with what the store holds, and remembers them, in one transaction: all or
  // nothing. `json_of(i)` gives the JSON of entry i and is asked only for entries whose
  // content the store does not yet hold. Nothing when the store cannot be read or written,
  // or the range is empty or longer than the store keeps track of. With `clears_seen`
  // (clears() when the search began), nothing is remembered once a clear came since; a
  // clear by another program stops it too.
  //
  // The comparison reads one snapshot without holding any lock, and the result is written
  // in short transactions, so that the detail store and other programs on the same file
  // wait only briefly. A search counts for later comparisons once its last part is written;
  // records that a search still being written (or one cut short) touched count as not
  // compared, never as new or gone.
  std::optional<RecordedSearch> record(const std::string& company, InvoiceType invoice_type,
                                       const std::string& status, int first_day, int last_day,
                                       long long now_ms, const std::vector<RememberedEntry>& entries,
                                       const std::function<std::string(std::size_t)>& json_of,
                                       std::optional<std::uint64_t> clears_seen = std::nullopt);

  // Forgets every remembered search and record of the company; how many records went.
  std::optional<int> forget(const std::string& company);
  // How many records are remembered for the company.
  std::optional<int> count(const std::string& company);
  // How many forgets were asked for so far in this program.
  std::uint64_t clears() const { return _clears.load(); }
  // Why the file was refused (made by a newer program), in words for the user.
  std::optional<std::string> refusal() const { return _backend->refusal(); }

 private:
  std::shared_ptr<StoreBackend> _backend;
  QString _path;
  std::atomic<std::uint64_t> _clears{0};
};

}  // namespace pharnel
