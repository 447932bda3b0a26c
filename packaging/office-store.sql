-- The office store of Pharnel on PostgreSQL, as a list of upgrade steps: the part after
-- "--- version N" brings a database of the version before it to version N. The program runs
-- the steps a database lacks when it connects as a member of the owner role pharnel_owner,
-- and scripts/office-store-setup.sh runs them for the administrator; both do it as
-- pharnel_owner, inside one transaction, and then write the last step's version into
-- store_version. A later program adds a step at the end and never edits an earlier one.
--
-- Every row belongs to one client company (its tax code); a staff member sees, changes and
-- clears only the rows of the companies granted to them in company_grants, and the server
-- enforces that (row-level security), whatever the program asks.

--- version 2
-- Tables are made by the owner alone.
REVOKE CREATE ON SCHEMA public FROM PUBLIC;

CREATE TABLE store_version (version integer NOT NULL);
INSERT INTO store_version VALUES (2);

-- Filled by the administrator (office-store-setup.sh grant / revoke).
CREATE TABLE company_grants (
  company text NOT NULL,
  staff name NOT NULL,
  PRIMARY KEY (company, staff)
);

CREATE TABLE invoice_details (
  company text NOT NULL, is_mtt boolean NOT NULL, nbmst text NOT NULL, khmshdon text NOT NULL,
  khhdon text NOT NULL, shdon text NOT NULL, detail bytea NOT NULL, fetched_at timestamptz NOT NULL,
  fetched_by name NOT NULL DEFAULT current_user,
  PRIMARY KEY (company, is_mtt, nbmst, khmshdon, khhdon, shdon)
);

CREATE TABLE remembered_scopes (
  id bigserial PRIMARY KEY, company text NOT NULL, invoice_type text NOT NULL, is_mtt boolean NOT NULL,
  status text NOT NULL, UNIQUE (company, invoice_type, is_mtt, status)
);
CREATE TABLE remembered_searches (
  id bigserial PRIMARY KEY, company text NOT NULL, scope bigint NOT NULL REFERENCES remembered_scopes ON DELETE CASCADE,
  searched_at bigint NOT NULL, searched_by name NOT NULL DEFAULT current_user,
  first_day integer NOT NULL, last_day integer NOT NULL, complete boolean NOT NULL DEFAULT false
);
CREATE INDEX remembered_searches_scope ON remembered_searches (scope, first_day);
CREATE TABLE remembered_invoices (
  company text NOT NULL, scope bigint NOT NULL REFERENCES remembered_scopes ON DELETE CASCADE,
  identity text NOT NULL, day integer, content_hash bigint NOT NULL, first_seen bigint NOT NULL,
  last_seen bigint NOT NULL, last_search bigint NOT NULL, PRIMARY KEY (scope, identity)
);
CREATE INDEX remembered_invoices_day ON remembered_invoices (scope, day);
CREATE TABLE remembered_records (
  company text NOT NULL, scope bigint NOT NULL REFERENCES remembered_scopes ON DELETE CASCADE,
  identity text NOT NULL, record bytea NOT NULL, PRIMARY KEY (scope, identity)
);
-- How many times each company's rows were cleared: a batch that began before a clear, on
-- whichever PC, writes nothing back.
CREATE TABLE store_clears (company text PRIMARY KEY, clears bigint NOT NULL);

-- Taxpayer check outcomes: per company served and tax code checked, the status, when and by whom.
CREATE TABLE taxpayer_checks (
  company text NOT NULL, tax_code text NOT NULL, status text NOT NULL, risky boolean,
  checked_at timestamptz NOT NULL, checked_by name NOT NULL DEFAULT current_user,
  PRIMARY KEY (company, tax_code)
);

ALTER TABLE company_grants ENABLE ROW LEVEL SECURITY;
CREATE POLICY own_grants ON company_grants FOR SELECT USING (staff = current_user);

DO $$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['invoice_details', 'remembered_scopes', 'remembered_searches',
                           'remembered_invoices', 'remembered_records', 'store_clears', 'taxpayer_checks'] LOOP
    EXECUTE format('ALTER TABLE %I ENABLE ROW LEVEL SECURITY', t);
    -- A staff member's rows: those of the companies granted to them (the subquery sees the
    -- member's own grants only).
    EXECUTE format('CREATE POLICY granted_companies ON %I'
                   ' USING (company IN (SELECT g.company FROM company_grants g WHERE g.staff = current_user))'
                   ' WITH CHECK (company IN (SELECT g.company FROM company_grants g WHERE g.staff = current_user))',
                   t);
  END LOOP;
END $$;

-- The staff role: reading and writing rows, nothing else (no table made, altered or dropped).
GRANT USAGE ON SCHEMA public TO pharnel_staff;
GRANT SELECT ON store_version, company_grants TO pharnel_staff;
GRANT SELECT, INSERT, UPDATE, DELETE ON invoice_details, remembered_scopes, remembered_searches,
  remembered_invoices, remembered_records, store_clears, taxpayer_checks TO pharnel_staff;
GRANT USAGE ON SEQUENCE remembered_scopes_id_seq, remembered_searches_id_seq TO pharnel_staff;

--- version 3
-- Who is fetching which detail from the portal right now, so that two PCs exporting the same
-- company's invoices at the same moment ask for each detail once: a claim is taken just before
-- the request and dropped once the detail is stored; one that outlives expires_at (its program
-- gone) may be taken over. No lock is held while the portal answers.
CREATE TABLE invoice_claims (
  company text NOT NULL, is_mtt boolean NOT NULL, nbmst text NOT NULL, khmshdon text NOT NULL,
  khhdon text NOT NULL, shdon text NOT NULL, holder text NOT NULL,
  claimed_by name NOT NULL DEFAULT current_user, claimed_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL,
  PRIMARY KEY (company, is_mtt, nbmst, khmshdon, khhdon, shdon)
);
ALTER TABLE invoice_claims ENABLE ROW LEVEL SECURITY;
CREATE POLICY granted_companies ON invoice_claims
  USING (company IN (SELECT g.company FROM company_grants g WHERE g.staff = current_user))
  WITH CHECK (company IN (SELECT g.company FROM company_grants g WHERE g.staff = current_user));
-- Taken, renewed, taken over and dropped: no more.
GRANT SELECT, INSERT, UPDATE, DELETE ON invoice_claims TO pharnel_staff;
