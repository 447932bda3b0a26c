#include "config.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace pharnel {
namespace {

// The installed build keeps its data under share/pharnel; a development build finds
// the assets at the top of the source tree.
std::string _resource_path(const std::string& relative_path) {
  std::error_code error;
  const auto exe_dir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  const bool installed = !error && exe_dir == std::filesystem::path(PHARNEL_INSTALL_BINDIR);
  const std::filesystem::path base = installed ? PHARNEL_INSTALL_DATADIR : PHARNEL_SOURCE_DIR;
  return (base / relative_path).string();
}

std::string _sombrix_url(const std::string& utm_medium) {
  return SOMBRIX_BASE_URL + "/?utm_source=pharnel-tool&utm_medium=" + utm_medium;
}

std::string _environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

const std::string BASE_URL = "https://hoadondientu.gdt.gov.vn";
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

const std::map<long long, std::string> TTXLY_LABELS = {{5, "Tổng cục thuế đã nhận"}};
const std::map<long long, std::string> TTHAI_LABELS = {{1, "Hóa đơn mới"}};
const std::map<long long, std::string> TCHAT_LABELS = {{1, "Hàng hoá/dịch vụ"}};

const double REQUEST_TIMEOUT_SECONDS = 30.0;
const int MAX_RETRY_COUNT = 3;
const std::vector<double> RETRY_BACKOFF_SECONDS = {0.5, 1, 2, 4, 8};
const double MIN_DELAY_BETWEEN_REQUESTS_SECONDS = 0.3;
const int DETAIL_FETCH_CONCURRENCY = 5;

const std::string LOG_DIR = "logs";
const std::string LOG_FILE = LOG_DIR + "/app.log";

const std::string INVOICE_STORE_DIR_NAME = "pharnel";
const std::string INVOICE_STORE_FILE_NAME = "invoice-store.sqlite";
const int INVOICE_STORE_BUSY_TIMEOUT_MS = 100;
const int INVOICE_STORE_WRITE_BATCH = 25;
const long long INVOICE_STORE_MAX_DETAIL_BYTES = 4LL * 1024 * 1024;

const std::string APP_NAME = "Pharnel by KORLEM";
const std::string APP_ICON_PATH = _resource_path("assets/icon.ico");
const std::string APP_VERSION = "1.0.2";
const std::string APP_TITLE = APP_NAME + " v" + APP_VERSION;
const std::string COMPANY_NAME = "CÔNG TY TNHH KORLEM VIỆT NAM";
const std::string COMPANY_WEBSITE = PHARNEL_COMPANY_WEBSITE;
const std::string COMPANY_EMAIL = PHARNEL_COMPANY_EMAIL;
const std::string COMPANY_PHONE = PHARNEL_COMPANY_PHONE;

const std::string XINVOICE_BASE_URL = PHARNEL_XINVOICE_BASE_URL;
const std::string XINVOICE_TAXPAYER_ENDPOINT = "/gdt-api/tax-payer";
const std::string XINVOICE_CLIENT_ID = _environment("PHARNEL_XINVOICE_CLIENT_ID");
const std::string XINVOICE_API_KEY = _environment("PHARNEL_XINVOICE_API_KEY");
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
const std::string SOMBRIX_BASE_URL = PHARNEL_SOMBRIX_BASE_URL;
const std::string SOMBRIX_URL_FOOTER = _sombrix_url("app-footer");
const std::string SOMBRIX_URL_EXPORT_BANNER = _sombrix_url("export-banner");

}  // namespace pharnel
