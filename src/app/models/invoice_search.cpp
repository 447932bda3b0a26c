#include "app/models/invoice_search.h"

#include <QString>
#include <algorithm>

#include "app/models/record_reading.h"
#include "app/utils/errors.h"
#include "app/utils/money.h"

namespace pharnel {
namespace {

// One element of "datas". Once the page has failed, the records are still read, so that the
// failure counts every problem, but no longer kept: a page of bad records costs no more
// than its text.
void _read_record(NewInvoiceList& datas, const Json& value, const ReadSite& site, ReadProblems& problems) {
  if (!problems.empty()) {
    Invoice checked;
    read_members(checked, value, site, problems);
    return;
  }
  auto record = std::make_shared<Invoice>();
  read_members(*record, value, site, problems);
  if (problems.empty()) {
    datas.push_back(std::move(record));
  } else {
    NewInvoiceList().swap(datas);
  }
}

void _read_datas(NewInvoiceList& datas, const Json& value, const ReadSite& site, ReadProblems& problems) {
  if (!value.is_array()) {
    problems.add(site, expected("a list of objects", value));
    return;
  }
  if (problems.empty()) datas.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i)
    _read_record(datas, value[i], ReadSite{&site, {}, static_cast<long long>(i)}, problems);
}

// Every member of the page; "datas" is skipped when its records were taken already.
void _read_page(InvoiceSearchResponse& page, const Json& json, bool datas_taken, ReadProblems& problems) {
  const ReadSite root;
  if (!json.is_object()) {
    problems.add(root, expected("an object", json));
    return;
  }
  for (const auto& [name, value] : json.get_ref<const Json::object_t&>()) {
    const ReadSite site{&root, name};
    if (name == "datas") {
      if (!datas_taken) _read_datas(page.datas, value, site, problems);
    } else if (name == "total") {
      // Null is no missing value here: the page would claim nothing about its total.
      if (value.is_null()) problems.add(site, expected("a whole number", value));
      std::optional<long long> total;
      read_integer(total, value, site, problems);
      page.total = total.value_or(0);
    } else if (name == "state") {
      read_text(page.state, value, site, problems);
    } else if (name == "time") {
      read_integer(page.time, value, site, problems);
    } else {
      page.extra.get_ref<Json::object_t&>().emplace_back(name, value);  // names are unique already
    }
  }
}

}  // namespace

std::string InvoiceSearchFilter::to_search_param() const {
  const std::string upper = until_midnight_of ? *until_midnight_of + "T00:00:00" : to_date + "T23:59:59";
  std::string search = "tdlap=ge=" + from_date + "T00:00:00;tdlap=le=" + upper;
  if (status && !status->empty()) search += ";ttxly==" + *status;
  return search;
}

std::string SearchShortfall::text() const {
  return "Cổng chỉ trả về " + format_count_vn(received) + "/" + format_count_vn(announced) +
         " hóa đơn: danh sách dưới đây chưa đầy đủ nên không được so sánh với lần tra cứu trước (không "
         "đánh dấu Mới hay Không còn). Hãy tra cứu lại sau ít phút.";
}

std::optional<std::string> status_filter_from_text(const std::string& typed) {
  // Trimmed as the text box's own text is, Unicode white space included.
  const QString status = QString::fromStdString(typed).trimmed();
  if (status.isEmpty()) return std::nullopt;
  const bool digits_only =
      status.size() <= MAX_STATUS_DIGITS &&
      std::all_of(status.begin(), status.end(), [](QChar c) { return c >= '0' && c <= '9'; });
  if (!digits_only) {
    throw ValueError("Trạng thái (ttxly) phải là một số nguyên, không quá " +
                     std::to_string(MAX_STATUS_DIGITS) + " chữ số, ví dụ 5. Để trống để lấy tất cả.");
  }
  return status.toStdString();
}

QueryParams InvoiceSearchFilter::to_query_params(int size) const {
  return {{"sort", DEFAULT_SORT}, {"size", std::to_string(size)}, {"search", to_search_param()}};
}

InvoiceSearchResponse InvoiceSearchResponse::from_json(const nlohmann::ordered_json& json) {
  InvoiceSearchResponse page;
  ReadProblems problems;
  _read_page(page, json, false, problems);
  problems.raise_if_any("InvoiceSearchResponse");
  return page;
}

InvoiceSearchResponse InvoiceSearchResponse::from_answer(const HttpResponse& response) {
  using Event = Json::parse_event_t;
  InvoiceSearchResponse page;
  ReadProblems problems;
  const ReadSite root;
  const ReadSite datas_site{&root, "datas"};
  // The reader's depth: 0 for the page, 1 for its members, 2 for the records of "datas".
  std::string member;
  bool in_datas = false;
  bool datas_taken = false;
  long long index = 0;
  const Json::parser_callback_t take = [&](int depth, Event event, Json& parsed) {
    if (depth == 1 && event == Event::key) {
      member = parsed.get<std::string>();
    } else if (depth == 1 && event == Event::array_start) {
      in_datas = member == "datas";
      datas_taken = datas_taken || in_datas;
    } else if (depth == 1 && event == Event::array_end) {
      in_datas = false;
    } else if (depth == 2 && in_datas &&
               (event == Event::object_end || event == Event::array_end || event == Event::value)) {
      _read_record(page.datas, parsed, ReadSite{&datas_site, {}, index++}, problems);
      return false;  // taken: not kept as JSON
    }
    return true;
  };
  const Json json = response.json(take);
  _read_page(page, json, datas_taken, problems);
  problems.raise_if_any("InvoiceSearchResponse");
  return page;
}

}  // namespace pharnel
