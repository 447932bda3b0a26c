/*
 * Keeps a list of signed-in companies, each paired with its manager. `new_session` hands out a
 * manager that is not yet listed; the caller owns it until `add` takes it together with its
 * company. Lookups return shared pointers, which extend the life of the company but not that of
 * its manager.
 */
#include "app/workspace/company_sessions.h"

#include <algorithm>

namespace pharnel {

CompanySessions::CompanySessions(SessionFactory make_session, QObject* parent)
    : QObject(parent), _make_session(std::move(make_session)) {}

CompanySessions::~CompanySessions() = default;

std::unique_ptr<SessionManager> CompanySessions::new_session() const {
  return _make_session ? _make_session() : std::make_unique<SessionManager>();
}

void CompanySessions::add(std::unique_ptr<SessionManager> manager, std::shared_ptr<CompanySession> company) {
  CompanySession* added_company = company.get();
  _entries.push_back({std::move(manager), std::move(company)});
  emit added(added_company);
}

// Matches by object, not by tax code; an unknown pointer changes nothing and emits nothing.
void CompanySessions::remove(const CompanySession* company) {
  const auto entry = std::find_if(_entries.begin(), _entries.end(),
                                  [company](const Entry& each) { return each.company.get() == company; });
  if (entry == _entries.end()) return;
  // Copied first, because erasing the entry may destroy the company.
  const QString tax_code = entry->company->tax_code();
  _entries.erase(entry);
  emit removed(tax_code);
}

std::vector<std::shared_ptr<CompanySession>> CompanySessions::companies() const {
  std::vector<std::shared_ptr<CompanySession>> all;
  all.reserve(_entries.size());
  for (const Entry& entry : _entries) all.push_back(entry.company);
  return all;
}

// `add` does not refuse duplicates, so the earliest entry with the code wins.
std::shared_ptr<CompanySession> CompanySessions::find(const QString& tax_code) const {
  for (const Entry& entry : _entries) {
    if (entry.company->tax_code() == tax_code) return entry.company;
  }
  return nullptr;
}

}  // namespace pharnel
