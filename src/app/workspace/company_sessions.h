#pragma once
// Every company signed in at the same time, in the manner of an account manager: each entry
// owns the company's session manager (its own client, so its own token and cookies) and the
// company itself. All the managers send through the program's one portal clock, so the
// companies together never go faster than the portal allows one user.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "app/services/session_manager.h"
#include "app/workspace/company_session.h"

namespace pharnel {

class CompanySessions : public QObject {
  Q_OBJECT
 public:
  // Makes the manager of a company about to sign in; by default one on the portal with the
  // shared clock. Tests point it at a fake portal.
  using SessionFactory = std::function<std::unique_ptr<SessionManager>()>;
  explicit CompanySessions(SessionFactory make_session = {}, QObject* parent = nullptr);
  ~CompanySessions() override;

  std::unique_ptr<SessionManager> new_session() const;

  // Keeps `company`, signed in through `manager`.
  void add(std::unique_ptr<SessionManager> manager, std::shared_ptr<CompanySession> company);
  // Signs the company out: its manager goes, and with it the token and the cookies. Only once
  // no job of the company runs (its tasks hold the manager).
  void remove(const CompanySession* company);

  int size() const { return static_cast<int>(_entries.size()); }
  std::vector<std::shared_ptr<CompanySession>> companies() const;
  // The session of `tax_code`, or none.
  std::shared_ptr<CompanySession> find(const QString& tax_code) const;

 signals:
  void added(CompanySession* company);
  void removed(const QString& tax_code);

 private:
  struct Entry {
    std::unique_ptr<SessionManager> manager;
    std::shared_ptr<CompanySession> company;  // after the manager: it goes first
  };
  SessionFactory _make_session;
  std::vector<Entry> _entries;
};

}  // namespace pharnel
