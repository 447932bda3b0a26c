/*
 * Gives the short Vietnamese word for a kind of change, or empty text when there is none.
 */
#include "app/models/invoice_change.h"

namespace pharnel {

std::string InvoiceChange::label() const {
  switch (kind) {
    case ChangeKind::NEW:
      return "Mới";
    case ChangeKind::CHANGED:
      return "Đã đổi";
    case ChangeKind::VANISHED:
      return "Không còn";
    case ChangeKind::NONE:
      break;
  }
  return "";
}

}  // namespace pharnel
