/*
 * Defines the program's constants and lets the environment replace two of the base addresses at
 * start. `_run_time_address` passes a given value through `check_base_url`, uses it or falls back
 * to the built-in one, and records either case for `address_overrides()`. This runs during static
 * initialization, in the order of definition, so a constant must stand above those built from it,
 * as `BASE_URL` does above `REFERER_URL`.
 */
#include "config.h"

#include <QHostAddress>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

#include "build_config.h"

namespace pharnel {
namespace {

// `utm_medium` goes in unescaped, so it must be a plain word such as app-footer; the base address
// needs no trailing slash, as one is added here.
std::string _sombrix_url(const std::string& utm_medium) {
  return SOMBRIX_BASE_URL + "/?utm_source=pharnel-tool&utm_medium=" + utm_medium;
}

std::string _environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// An environment value goes to the log: control bytes are escaped and the length bounded.
std::string _loggable(const std::string& text) {
  constexpr std::size_t _MAX_LOGGED = 200;
  std::string result;
  // The limit counts bytes before escaping, so 200 control bytes come out as 800 characters. The
  // unsigned type matters: as signed values, the bytes of Vietnamese letters would be negative and
  // get escaped.
  for (const unsigned char c : text.substr(0, _MAX_LOGGED)) {
    if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      result += escaped;
    } else {
      result += static_cast<char>(c);
    }
  }
  return text.size() > _MAX_LOGGED ? result + "..." : result;
}

// QHostAddress only parses literal addresses here and looks nothing up, so any name but localhost
// counts as not loopback, even one that resolves to 127.0.0.1.
bool _is_loopback_host(const QString& host) {
  if (host == QLatin1String("localhost")) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// Created on first use, because the constants below already add to it during static
// initialization.
std::vector<AddressOverride>& _overrides() {
  static std::vector<AddressOverride> overrides;
  return overrides;
}

// Unset or empty gives the built-in address and leaves no record. An accepted value is used in its
// normalized form and recorded with an empty problem; a refused one is recorded with its problem
// and the built-in address as the one in use.
std::string _run_time_address(const char* variable, const std::string& built_in) {
  const std::string given = _environment(variable);
  if (given.empty()) return built_in;
  const BaseUrlCheck check = check_base_url(given);
  std::string in_use = check.problem.empty() ? check.url : built_in;
  _overrides().push_back({variable, _loggable(given), check.problem, in_use});
  return in_use;
}

}  // namespace

const std::string BASE_URL = _run_time_address("PHARNEL_PORTAL_URL", "https://hoadondientu.gdt.gov.vn");
const std::string API_PREFIX = "/api";
const std::string CAPTCHA_ENDPOINT = API_PREFIX + "/captcha";
const std::string LOGIN_ENDPOINT = API_PREFIX + "/security-taxpayer/authenticate";
const std::string PURCHASE_SEARCH_ENDPOINT = API_PREFIX + "/query/invoices/purchase";
const std::string SOLD_SEARCH_ENDPOINT = API_PREFIX + "/query/invoices/sold";
const std::string INVOICE_DETAIL_ENDPOINT = API_PREFIX + "/query/invoices/detail";
const std::string PURCHASE_SCO_SEARCH_ENDPOINT = API_PREFIX + "/sco-query/invoices/purchase";
const std::string SOLD_SCO_SEARCH_ENDPOINT = API_PREFIX + "/sco-query/invoices/sold";
const std::string INVOICE_SCO_DETAIL_ENDPOINT = API_PREFIX + "/sco-query/invoices/detail";
const std::string SEARCH_PAGE_PATH = "/tra-cuu/tra-cuu-hoa-don";
const std::string REFERER_URL = BASE_URL + SEARCH_PAGE_PATH;

const std::string ACTION_SEARCH_PURCHASE = "Tìm kiếm (hóa đơn mua vào)";
const std::string ACTION_SEARCH_SOLD = "Tìm kiếm (hóa đơn bán ra)";
const std::string ACTION_SEARCH_PURCHASE_MTT = "Tìm kiếm (hóa đơn máy tính tiền mua vào)";
const std::string ACTION_SEARCH_SOLD_MTT = "Tìm kiếm (hóa đơn máy tính tiền bán ra)";
const std::string ACTION_VIEW_PURCHASE = "Xem hóa đơn (hóa đơn mua vào)";
const std::string ACTION_VIEW_SOLD = "Xem hóa đơn (hóa đơn bán ra)";
const std::string ACTION_VIEW_SOLD_MTT = "Xem hóa đơn (hóa đơn máy tính tiền bán ra)";
const std::string ACTION_VIEW_PURCHASE_MTT = "Xem hóa đơn (hóa đơn máy tính tiền mua vào)";

const std::string DEFAULT_SORT = "tdlap:desc";
const int DEFAULT_PAGE_SIZE = 15;
const std::string PAGINATION_STATE_PARAM_NAME = "state";

// One table per code kind, so that correcting a label is one line. Codes not listed show as
// their digits.
const std::map<long long, std::string> TTXLY_LABELS = {
    {5, "Tổng cục thuế đã nhận"},
    {6, "Tổng cục thuế đã nhận không mã"},
    {8, "Tổng cục thuế đã nhận hóa đơn có mã khởi tạo từ máy tính tiền"},
};
const std::map<long long, std::string> TTHAI_LABELS = {
    {1, "Hóa đơn mới"},
    {2, "Hóa đơn thay thế"},
    {3, "Hóa đơn điều chỉnh"},
    {4, "Hóa đơn đã bị thay thế"},
    {5, "Hóa đơn đã bị điều chỉnh"},
    {6, "Hóa đơn đã bị hủy"},
};
const std::map<long long, std::string> TCHAT_LABELS = {{1, "Hàng hoá/dịch vụ"}};

const long long CASH_PURCHASE_REVIEW_DONG = 5'000'000;

const double REQUEST_TIMEOUT_SECONDS = 30.0;
const int MAX_RETRY_COUNT = 3;
const std::vector<double> RETRY_BACKOFF_SECONDS = {0.5, 1, 2, 4, 8};
const double MIN_DELAY_BETWEEN_REQUESTS_SECONDS = 0.3;
const int DETAIL_FETCH_CONCURRENCY = 5;

// A search page of 50 records is about 90 KB and a detail with 1000 lines about 0.6 MB.
const long long MAX_RESPONSE_BYTES = 32LL * 1024 * 1024;
// Portal records nest four levels deep; nothing real comes near this.
const int MAX_JSON_DEPTH = 200;

const std::string LOG_DIR = "logs";
const std::string LOG_FILE = LOG_DIR + "/app.log";

const std::string INVOICE_STORE_DIR_NAME = "pharnel";
const std::string INVOICE_STORE_FILE_NAME = "invoice-store.sqlite";
const int INVOICE_STORE_BUSY_TIMEOUT_MS = 3000;
const int INVOICE_STORE_WRITE_BATCH = 25;
const long long INVOICE_STORE_MAX_DETAIL_BYTES = 4LL * 1024 * 1024;
// A claim covers one write batch of details, a few seconds at the portal's pace; two minutes
// leave room for a slow portal while a program that died holds nothing for long.
const int OFFICE_CLAIM_SECONDS = 120;
const double OFFICE_CLAIM_POLL_SECONDS = 1.0;

const std::string APP_NAME = "Pharnel by KORLEM";
const std::string APP_ICON_PATH = "assets/icon.ico";
const std::string APP_VERSION = build_config::VERSION;
const std::string APP_TITLE = APP_NAME + " v" + APP_VERSION;
const std::string COMPANY_NAME = "CÔNG TY TNHH KORLEM VIỆT NAM";
const std::string COMPANY_WEBSITE = build_config::COMPANY_WEBSITE;
const std::string COMPANY_EMAIL = build_config::COMPANY_EMAIL;
const std::string COMPANY_PHONE = build_config::COMPANY_PHONE;
const std::string KEYRING_SERVICE_NAME = "pharnel";

const std::string XINVOICE_BASE_URL =
    _run_time_address("PHARNEL_XINVOICE_URL", build_config::XINVOICE_BASE_URL);
const std::string XINVOICE_TAXPAYER_ENDPOINT = "/gdt-api/tax-payer";
// Read once at start and empty when unset. Being read with `_environment`, these two get no entry
// among the recorded overrides.
const std::string XINVOICE_CLIENT_ID = _environment("PHARNEL_XINVOICE_CLIENT_ID");
const std::string XINVOICE_API_KEY = _environment("PHARNEL_XINVOICE_API_KEY");
// A lookup in this set compares byte for byte, so a status with other spacing or another Unicode
// composition is not found.
const std::set<std::string> XINVOICE_ACTIVE_STATUSES = {
    "NNT đang hoạt động",
    "NNT đang hoạt động (đã được cấp GCN ĐKT)",
    "NNT đang hoạt động (chưa đầy đủ thủ tục cấp MST)",
};
const int XINVOICE_CHECK_CONCURRENCY = 3;
const double XINVOICE_MIN_DELAY_SECONDS = 0.5;
const int XINVOICE_MAX_RETRY_COUNT = 5;
const std::vector<double> XINVOICE_RETRY_BACKOFF_SECONDS = {1, 2, 4, 8, 15};

const std::string SOMBRIX_NAME = "Sombrix";
const std::string SOMBRIX_BASE_URL = build_config::SOMBRIX_BASE_URL;
const std::string SOMBRIX_URL_FOOTER = _sombrix_url("app-footer");
const std::string SOMBRIX_URL_EXPORT_BANNER = _sombrix_url("export-banner");

// Returns the normalized address with an empty problem, or an empty address with the reason it was
// refused; `problem` tells the two apart. The cheap byte checks come before parsing, so QUrl never
// sees blanks or overlong text.
BaseUrlCheck check_base_url(const std::string& text) {
  constexpr std::size_t _MAX_LENGTH = 2048;
  if (text.empty() || text.size() > _MAX_LENGTH) return {"", "empty or longer than 2048 characters"};
  for (const unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return {"", "contains blanks or control characters"};
  }
  // Strict mode refuses malformed text that the default tolerant mode would try to correct.
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return {"", "not an absolute address with a host"};
  const QString scheme = url.scheme();
  if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
    return {"", "the scheme must be https (http only for a loopback address)"};
  }
  if (!url.userInfo().isEmpty()) return {"", "a user name or password does not belong in the address"};
  // A lone slash is let through because it is removed below; a bare question mark or hash sign at
  // the end already counts as a query or fragment.
  if ((!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() || url.hasFragment()) {
    return {"", "only scheme, host and port are allowed"};
  }
  // So http to localhost passes at any port, while http to another machine on the local network is
  // refused.
  if (scheme == QLatin1String("http") && !_is_loopback_host(url.host())) {
    return {"",
            "plain http is accepted only for a loopback address (127.0.0.0/8, ::1, localhost); use https"};
  }
  // Removing the path drops the lone slash, so that appending `/api` gives one slash, not two;
  // full encoding leaves only ASCII.
  return {url.adjusted(QUrl::RemovePath).toString(QUrl::FullyEncoded).toStdString(), ""};
}

// Filled during static initialization, one entry per variable that was set and not empty, refused
// ones included, in the order the constants are defined: the portal's address first.
const std::vector<AddressOverride>& address_overrides() {
  return _overrides();
}

}  // namespace pharnel
