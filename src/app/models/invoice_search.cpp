#include "app/models/invoice_search.h"

#include <QString>
#include <algorithm>

#include "app/models/record_reading.h"
#include "app/utils/errors.h"

namespace pharnel {
namespace {

void _read_datas(InvoiceList& datas, const Json& value, const ReadSite& site, ReadProblems& problems) {
  if (!value.is_array()) {
    problems.add(site, expected("a list of objects", value));
    return;
  }
  datas.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto record = std::make_shared<Invoice>();
    read_members(*record, value[i], ReadSite{&site, {}, static_cast<long long>(i)}, problems);
    datas.push_back(std::move(record));
  }
}

}  // namespace

std::string InvoiceSearchFilter::to_search_param() const {
  const std::string upper = until_midnight_of ? *until_midnight_of + "T00:00:00" : to_date + "T23:59:59";
  std::string search = "tdlap=ge=" + from_date + "T00:00:00;tdlap=le=" + upper;
  if (status && !status->empty()) search += ";ttxly==" + *status;
  return search;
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
  const ReadSite root;
  if (!json.is_object()) {
    problems.add(root, expected("an object", json));
  } else {
    for (const auto& [name, value] : json.get_ref<const Json::object_t&>()) {
      const ReadSite site{&root, name};
      if (name == "datas") {
        _read_datas(page.datas, value, site, problems);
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
  problems.raise_if_any("InvoiceSearchResponse");
  return page;
}

}  // namespace pharnel
