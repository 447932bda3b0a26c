#!/usr/bin/env bash
# Sets up and administers Pharnel's office store on a PostgreSQL server. Run it as a
# database superuser (for example `sudo -u postgres bash office-store-setup.sh ...`, or with
# PGHOST/PGPORT/PGUSER or PGSERVICE naming the server); passwords are never passed here:
# set a staff member's password with psql's \password, and keep it on their PC in ~/.pgpass.
#
#   office-store-setup.sh create [DB]            the database, the owner role pharnel_owner,
#                                                the staff role pharnel_staff and the tables
#   office-store-setup.sh upgrade [DB]           the tables brought to this version's
#   office-store-setup.sh add-owner LOGIN [DB]   a login that may create and upgrade the
#                                                tables from the program itself
#   office-store-setup.sh add-staff LOGIN [DB]   a login role for one staff member
#   office-store-setup.sh grant LOGIN MST [DB]   LOGIN may see and change company MST's rows
#   office-store-setup.sh revoke LOGIN MST [DB]  ... no longer
#   office-store-setup.sh list [DB]              who may see which company
#
# DB defaults to "pharnel". Every name goes to the server as a bound psql variable, never
# pasted into SQL.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
schema="${PHARNEL_OFFICE_SCHEMA:-$here/../packaging/office-store.sql}"
# Installed, the tables lie beside the script (/usr/share/pharnel).
[ -f "$schema" ] || schema="$here/office-store.sql"
# The steps' versions, in the order written; the last is the version this schema brings.
latest="$(sed -n 's/^--- version \([0-9][0-9]*\)$/\1/p' "$schema" | tail -n 1)"
# The same number the program takes so that it and this script never upgrade at once.
upgrade_lock=7415380

usage() { sed -n '6,15p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit 2; }
psql_on() {
  local db="$1"
  shift
  psql -X -q -v ON_ERROR_STOP=1 -d "$db" "$@"
}
valid_login() { [[ "$1" =~ ^[a-z_][a-z0-9_.-]{0,62}$ ]] || { echo "Tên đăng nhập không hợp lệ: $1" >&2; exit 2; }; }
valid_mst() { [[ "$1" =~ ^[0-9]{10}(-[0-9]{3})?$ ]] || { echo "Mã số thuế không hợp lệ: $1" >&2; exit 2; }; }

# The version the database's tables are at: 0 before any.
version_of() {
  if [ "$(psql_on "$1" -At -c "SELECT to_regclass('public.store_version') IS NOT NULL")" = t ]; then
    psql_on "$1" -At -c "SELECT max(version) FROM store_version"
  else
    echo 0
  fi
}
# Runs the steps the database lacks, as the owner, in one transaction.
upgrade() {
  local db="$1" current
  current="$(version_of "$db")"
  if [ "$current" -gt "$latest" ]; then
    echo "Kho dữ liệu $db ở phiên bản dữ liệu $current, mới hơn tệp $schema ($latest); không thay đổi gì." >&2
    exit 1
  fi
  if [ "$current" -eq "$latest" ]; then
    echo "Kho dữ liệu $db đã có bảng ở phiên bản $latest; không tạo lại."
    return
  fi
  { echo 'BEGIN;'; echo 'SET LOCAL ROLE pharnel_owner;'; echo "SELECT pg_advisory_xact_lock($upgrade_lock);"
    awk -v from="$current" '/^--- version [0-9]+$/ { version = $3 + 0; next } version > from' "$schema"
    echo "UPDATE store_version SET version = $latest;"; echo 'COMMIT;'; } | psql_on "$db"
  if [ "$current" -eq 0 ]; then
    echo "Đã tạo kho dữ liệu dùng chung $db (phiên bản $latest)."
  else
    echo "Đã nâng cấp kho dữ liệu dùng chung $db từ phiên bản $current lên $latest."
  fi
}

command="${1:-}"
[ -n "$command" ] || usage
shift
case "$command" in
  create)
    db="${1:-pharnel}"
    psql_on postgres -v db="$db" <<'SQL'
SELECT 'CREATE ROLE pharnel_owner NOLOGIN' WHERE NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'pharnel_owner') \gexec
SELECT 'CREATE ROLE pharnel_staff NOLOGIN' WHERE NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'pharnel_staff') \gexec
SELECT format('CREATE DATABASE %I OWNER pharnel_owner ENCODING ''UTF8'' TEMPLATE template0', :'db')
  WHERE NOT EXISTS (SELECT 1 FROM pg_database WHERE datname = :'db') \gexec
SELECT format('REVOKE ALL ON DATABASE %I FROM PUBLIC', :'db') \gexec
SELECT format('GRANT CONNECT ON DATABASE %I TO pharnel_staff', :'db') \gexec
SQL
    upgrade "$db"
    ;;
  upgrade)
    upgrade "${1:-pharnel}"
    ;;
  add-owner)
    login="${1:-}"; db="${2:-pharnel}"
    valid_login "$login"
    psql_on "$db" -v login="$login" <<'SQL'
SELECT format('CREATE ROLE %I LOGIN', :'login')
  WHERE NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = :'login') \gexec
SELECT format('GRANT pharnel_owner TO %I', :'login') \gexec
SQL
    echo "Đã thêm $login làm chủ kho dữ liệu (tạo và nâng cấp bảng). Đặt mật khẩu bằng psql: \\password $login"
    ;;
  add-staff)
    login="${1:-}"; db="${2:-pharnel}"
    valid_login "$login"
    psql_on "$db" -v login="$login" <<'SQL'
SELECT format('CREATE ROLE %I LOGIN IN ROLE pharnel_staff', :'login')
  WHERE NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = :'login') \gexec
SQL
    echo "Đã thêm nhân viên $login. Đặt mật khẩu bằng psql: \\password $login"
    ;;
  grant | revoke)
    login="${1:-}"; mst="${2:-}"; db="${3:-pharnel}"
    valid_login "$login"; valid_mst "$mst"
    if [ "$command" = grant ]; then
      echo "INSERT INTO company_grants (company, staff) VALUES (:'mst', :'login') ON CONFLICT DO NOTHING;" |
        psql_on "$db" -v login="$login" -v mst="$mst"
      echo "Nhân viên $login được xem dữ liệu của MST $mst."
    else
      echo "DELETE FROM company_grants WHERE company = :'mst' AND staff = :'login';" |
        psql_on "$db" -v login="$login" -v mst="$mst"
      echo "Nhân viên $login không còn xem được dữ liệu của MST $mst."
    fi
    ;;
  list)
    psql_on "${1:-pharnel}" -c "SELECT staff AS \"Nhân viên\", company AS \"MST\" FROM company_grants ORDER BY 1, 2"
    ;;
  *) usage ;;
esac
