#pragma once
// What the last search found about one invoice against the search before it: new, changed
// (and how), or gone from the portal. Set by the window on the GUI thread, like the taxpayer
// check's fields; the portal never sends it. It holds what changed, not words: the ui says it.

#include <chrono>
#include <string>
#include <vector>

namespace pharnel {

enum class ChangeKind { NONE, NEW, CHANGED, VANISHED };

// One field that changed, with its label and its values as the user would read them ("" when
// it had none).
struct FieldChange {
  std::string label;
  std::string before;
  std::string after;
  bool operator==(const FieldChange&) const = default;
};

struct InvoiceChange {
  ChangeKind kind = ChangeKind::NONE;
  // For CHANGED, what changed, in the order of the field catalogue.
  std::vector<FieldChange> fields;
  // For VANISHED, when the invoice was first and last seen on the portal.
  std::chrono::system_clock::time_point first_seen{};
  std::chrono::system_clock::time_point last_seen{};

  // "Mới", "Đã đổi", "Không còn" or "".
  std::string label() const;
  bool operator==(const InvoiceChange&) const = default;
};

}  // namespace pharnel
