#include "app/models/invoice_key.h"

#include "app/models/invoice.h"

namespace pharnel {

InvoiceKey InvoiceKey::of(const Invoice& invoice) {
  return {invoice.is_mtt, invoice.nbmst.value_or(""), invoice.khmshdon.value_or(""),
          invoice.khhdon.value_or(""), invoice.shdon.value_or("")};
}

bool InvoiceKey::names_nothing() const {
  return nbmst.empty() && khmshdon.empty() && khhdon.empty() && shdon.empty();
}

}  // namespace pharnel

std::size_t std::hash<pharnel::InvoiceKey>::operator()(const pharnel::InvoiceKey& key) const noexcept {
  // Combined as boost's hash_combine does, so that moving text between fields changes the hash.
  std::size_t seed = key.is_mtt ? 1 : 0;
  for (const std::string* field : {&key.nbmst, &key.khmshdon, &key.khhdon, &key.shdon}) {
    seed ^= std::hash<std::string>{}(*field) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  }
  return seed;
}
