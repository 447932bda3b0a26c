#pragma once
// Every address, label table, delay, limit and identity text of the program.

#include <map>
#include <set>
#include <string>
#include <vector>

namespace pharnel {

// Portal addresses. BASE_URL may be replaced at start-up through PHARNEL_PORTAL_URL (below).
extern const std::string BASE_URL;
extern const std::string API_PREFIX;
extern const std::string CAPTCHA_ENDPOINT;
extern const std::string LOGIN_ENDPOINT;
extern const std::string PURCHASE_SEARCH_ENDPOINT;
extern const std::string SOLD_SEARCH_ENDPOINT;
extern const std::string INVOICE_DETAIL_ENDPOINT;
extern const std::string PURCHASE_SCO_SEARCH_ENDPOINT;
extern const std::string SOLD_SCO_SEARCH_ENDPOINT;
extern const std::string INVOICE_SCO_DETAIL_ENDPOINT;
extern const std::string SEARCH_PAGE_PATH;
extern const std::string REFERER_URL;

// Action labels, written only to the log.
extern const std::string ACTION_SEARCH_PURCHASE;
extern const std::string ACTION_SEARCH_SOLD;
extern const std::string ACTION_SEARCH_PURCHASE_MTT;
extern const std::string ACTION_SEARCH_SOLD_MTT;
extern const std::string ACTION_VIEW_PURCHASE;
extern const std::string ACTION_VIEW_SOLD;
extern const std::string ACTION_VIEW_SOLD_MTT;
extern const std::string ACTION_VIEW_PURCHASE_MTT;

// Search query.
extern const std::string DEFAULT_SORT;
extern const int DEFAULT_PAGE_SIZE;
extern const std::string PAGINATION_STATE_PARAM_NAME;

// Label tables.
extern const std::map<long long, std::string> TTXLY_LABELS;
extern const std::map<long long, std::string> TTHAI_LABELS;
extern const std::map<long long, std::string> TCHAT_LABELS;

// A purchase paid in cash from this amount (VAT included, in đồng; a seller's invoices of one
// day together) is flagged: its input VAT is deductible only when paid without cash.
extern const long long CASH_PURCHASE_REVIEW_DONG;

// Network limits of the portal.
extern const double REQUEST_TIMEOUT_SECONDS;
extern const int MAX_RETRY_COUNT;
extern const std::vector<double> RETRY_BACKOFF_SECONDS;
extern const double MIN_DELAY_BETWEEN_REQUESTS_SECONDS;
extern const int DETAIL_FETCH_CONCURRENCY;

// Limits on the answers of both remote services. Real answers stay far below them; they
// keep a broken or hostile server from exhausting memory or the stack.
extern const long long MAX_RESPONSE_BYTES;
extern const int MAX_JSON_DEPTH;

// Logging. Relative to the working directory; an installed copy keeps the same tail under
// the user's data folder (see program_paths).
extern const std::string LOG_DIR;
extern const std::string LOG_FILE;

// Local store of fetched invoice details: a folder under the user's data location, the
// file in it, how long to wait for a file that another copy of the program holds, how
// many new details go into one write, and the largest detail kept.
extern const std::string INVOICE_STORE_DIR_NAME;
extern const std::string INVOICE_STORE_FILE_NAME;
extern const int INVOICE_STORE_BUSY_TIMEOUT_MS;
extern const int INVOICE_STORE_WRITE_BATCH;
extern const long long INVOICE_STORE_MAX_DETAIL_BYTES;
// How long a claim on a detail being fetched holds off the other PCs of the office, and how
// often a batch that waits for another PC's details looks for them in the office store.
extern const int OFFICE_CLAIM_SECONDS;
extern const double OFFICE_CLAIM_POLL_SECONDS;

// Identity.
extern const std::string APP_NAME;
// Relative to the program's resource folder; resource_path() gives the file's path.
extern const std::string APP_ICON_PATH;
extern const std::string APP_VERSION;
extern const std::string APP_TITLE;
extern const std::string COMPANY_NAME;
extern const std::string COMPANY_WEBSITE;
extern const std::string COMPANY_EMAIL;
extern const std::string COMPANY_PHONE;
// The group of this program's entries in the desktop keyring.
extern const std::string KEYRING_SERVICE_NAME;

// Taxpayer-status service. The credentials are read once at start-up from the
// environment variables PHARNEL_XINVOICE_CLIENT_ID and PHARNEL_XINVOICE_API_KEY, and
// XINVOICE_BASE_URL may be replaced through PHARNEL_XINVOICE_URL (below).
extern const std::string XINVOICE_BASE_URL;
extern const std::string XINVOICE_TAXPAYER_ENDPOINT;
extern const std::string XINVOICE_CLIENT_ID;
extern const std::string XINVOICE_API_KEY;
extern const std::set<std::string> XINVOICE_ACTIVE_STATUSES;
extern const int XINVOICE_CHECK_CONCURRENCY;
extern const double XINVOICE_MIN_DELAY_SECONDS;
extern const int XINVOICE_MAX_RETRY_COUNT;
extern const std::vector<double> XINVOICE_RETRY_BACKOFF_SECONDS;

// Promotion of the maker's other product.
extern const std::string SOMBRIX_NAME;
extern const std::string SOMBRIX_BASE_URL;
extern const std::string SOMBRIX_URL_FOOTER;
extern const std::string SOMBRIX_URL_EXPORT_BANNER;

// Run-time addresses. PHARNEL_PORTAL_URL and PHARNEL_XINVOICE_URL, read once at start-up,
// replace BASE_URL (and so REFERER_URL) and XINVOICE_BASE_URL, so that the program can be
// tried against a local imitation of both services. Unset or empty, nothing changes.

// The outcome of checking a text given as a base address.
struct BaseUrlCheck {
  std::string url;      // the address to use (no trailing slash) when accepted, else empty
  std::string problem;  // why it was refused, else empty
};
// https for any host; plain http only for a loopback address (127.0.0.0/8, ::1,
// "localhost"), since it carries the password and the token in the clear. Nothing but
// scheme, host and port: no user name, path, query or fragment.
BaseUrlCheck check_base_url(const std::string& text);

struct AddressOverride {
  std::string variable;  // the environment variable it came from
  std::string value;     // as given, control characters escaped and length bounded: safe to log
  std::string problem;   // why it was refused, else empty
  std::string in_use;    // the address the program uses: the given one, or the built-in one
};
// The overrides found at start-up, portal first; empty when neither variable is set.
const std::vector<AddressOverride>& address_overrides();

}  // namespace pharnel
