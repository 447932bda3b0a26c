#include "app/storage/store_schema.h"

namespace pharnel {

const std::vector<SchemaStep>& store_schema_steps() {
  static const std::vector<SchemaStep> steps = {
      {1,
       {
           // The detail store.
           "CREATE TABLE IF NOT EXISTS invoice_details ("
           " company TEXT NOT NULL, is_mtt INTEGER NOT NULL, nbmst TEXT NOT NULL, khmshdon TEXT NOT NULL,"
           " khhdon TEXT NOT NULL, shdon TEXT NOT NULL, detail BLOB NOT NULL, fetched_at TEXT NOT NULL)",
           "CREATE UNIQUE INDEX IF NOT EXISTS invoice_details_key"
           " ON invoice_details (company, is_mtt, nbmst, khmshdon, khhdon, shdon)",
           // The remembered search results.
           "CREATE TABLE IF NOT EXISTS remembered_scopes ("
           " id INTEGER PRIMARY KEY, company TEXT NOT NULL, invoice_type TEXT NOT NULL,"
           " is_mtt INTEGER NOT NULL, status TEXT NOT NULL, UNIQUE (company, invoice_type, is_mtt, status))",
           "CREATE TABLE IF NOT EXISTS remembered_searches ("
           " id INTEGER PRIMARY KEY, scope INTEGER NOT NULL, searched_at INTEGER NOT NULL,"
           " first_day INTEGER NOT NULL, last_day INTEGER NOT NULL)",
           "CREATE INDEX IF NOT EXISTS remembered_searches_scope ON remembered_searches (scope, first_day)",
           // The small part of each record, rewritten by every search that returns it, apart
           // from its JSON, which is written only when it changed.
           "CREATE TABLE IF NOT EXISTS remembered_invoices ("
           " scope INTEGER NOT NULL, identity TEXT NOT NULL, day INTEGER, content_hash INTEGER NOT NULL,"
           " first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL, last_search INTEGER NOT NULL,"
           " PRIMARY KEY (scope, identity)) WITHOUT ROWID",
           "CREATE INDEX IF NOT EXISTS remembered_invoices_day ON remembered_invoices (scope, day)",
           "CREATE TABLE IF NOT EXISTS remembered_records ("
           " scope INTEGER NOT NULL, identity TEXT NOT NULL, record BLOB NOT NULL,"
           " PRIMARY KEY (scope, identity)) WITHOUT ROWID",
       }},
      {2,
       {
           // A search is remembered in several short transactions, so that the detail store
           // and other copies of the program are never held off for long; it counts for
           // comparing only once its last part is written.
           "ALTER TABLE remembered_searches ADD COLUMN complete INTEGER NOT NULL DEFAULT 1",
           // How many times each company's remembered results were cleared: a search
           // remembered part by part stops when a clear came in between, whichever program
           // asked for it.
           "CREATE TABLE IF NOT EXISTS remembered_clears (company TEXT PRIMARY KEY, clears INTEGER NOT NULL)",
       }},
      {3,
       {
           // The tables as the office store has them, so that one SQL serves both: each row
           // names its company, a search who made it, and one count of clears serves the
           // details and the remembered results alike.
           "ALTER TABLE remembered_searches ADD COLUMN company TEXT NOT NULL DEFAULT ''",
           "ALTER TABLE remembered_searches ADD COLUMN searched_by TEXT NOT NULL DEFAULT ''",
           "ALTER TABLE remembered_invoices ADD COLUMN company TEXT NOT NULL DEFAULT ''",
           "ALTER TABLE remembered_records ADD COLUMN company TEXT NOT NULL DEFAULT ''",
           "UPDATE remembered_searches SET company = (SELECT s.company FROM remembered_scopes AS s WHERE "
           "s.id = scope)",
           "UPDATE remembered_invoices SET company = (SELECT s.company FROM remembered_scopes AS s WHERE "
           "s.id = scope)",
           "UPDATE remembered_records SET company = (SELECT s.company FROM remembered_scopes AS s WHERE s.id "
           "= scope)",
           "ALTER TABLE remembered_clears RENAME TO store_clears",
           // Taxpayer check outcomes: per company served and tax code checked, the status,
           // when and by whom.
           "CREATE TABLE IF NOT EXISTS taxpayer_checks ("
           " company TEXT NOT NULL, tax_code TEXT NOT NULL, status TEXT NOT NULL, risky INTEGER,"
           " checked_at TEXT NOT NULL, checked_by TEXT NOT NULL, PRIMARY KEY (company, tax_code))",
       }},
  };
  return steps;
}

int store_schema_version() {
  return store_schema_steps().back().version;
}

}  // namespace pharnel
