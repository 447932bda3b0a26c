#pragma once
// "Chuyển dữ liệu lên kho dùng chung": copies what the local store holds (details, remembered
// searches, check outcomes) to the office store, company by company, each company's part in
// short transactions. Run twice, it copies nothing twice: a detail or a record the office
// store holds already is kept, a search it holds already is not added again, and a check
// outcome replaces the office's only when it is newer. A company the staff member was not
// granted is refused by the server and left out, named in the outcome.
//
// Blocks on both databases: meant for a worker thread.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "app/storage/store_backend.h"

namespace pharnel {

struct StoreTransfer {
  int details = 0;  // rows copied of each kind (already there counts as copied)
  int searches = 0;
  int records = 0;
  int checks = 0;
  std::vector<std::string> refused;  // companies the office store did not take
  bool cancelled = false;
  bool failed = false;  // a store could not be read or written at all

  // What happened, in words for the user.
  std::string text() const;
};

// `on_progress(done, total)` counts rows; a set `cancel` stops between two parts (what was
// copied stays: a later run goes on from there).
StoreTransfer copy_to_office_store(StoreBackend& local, StoreBackend& office,
                                   const std::function<void(long long, long long)>& on_progress,
                                   const std::atomic<bool>& cancel);

}  // namespace pharnel
