#pragma once
// What the last search found about one invoice against the search before it: new, changed
// (and how), or gone from the portal. Set by the window on the GUI thread, like the taxpayer
// check's fields; the portal never sends it.

#include <string>

namespace pharnel {

enum class ChangeKind { NONE, NEW, CHANGED, VANISHED };

struct InvoiceChange {
  ChangeKind kind = ChangeKind::NONE;
  // For CHANGED, what changed from what to what: "Trạng thái hóa đơn: Hóa đơn mới → 6; ...";
  // for VANISHED, when it was seen.
  std::string details;

  // "Mới", "Đã đổi", "Không còn" or "".
  std::string label() const;
  bool operator==(const InvoiceChange&) const = default;
};

}  // namespace pharnel
