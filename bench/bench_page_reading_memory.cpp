// The memory that reading one search answer takes, against the answer's size: a page of a
// million malformed records (the worst an answer under the size cap can ask for), and a page
// of real records.
#include <cstdio>
#include <fstream>
#include <string>

#include "app/models/invoice_search.h"
#include "app/utils/errors.h"
#include "support/fake_invoice_data.h"

using namespace pharnel;

namespace {

// A field of /proc/self/status in kB.
long long status_kb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  return -1;
}

// The highest resident size above the one before, while `work` runs, over `bytes`.
template <typename Work>
double peak_ratio(std::size_t bytes, Work work) {
  std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark starts again from here
  const long long before = status_kb("VmRSS");
  work();
  const long long peak = status_kb("VmHWM");
  return static_cast<double>(peak - before) * 1024.0 / static_cast<double>(bytes);
}

}  // namespace

int main() {
  HttpResponse bad;
  bad.status = 200;
  bad.body = R"({"total":1000000,"datas":[)";
  for (int i = 0; i < 1000000; ++i) bad.body += i ? R"(,{"tdlap":1})" : R"({"tdlap":1})";
  bad.body += "]}";
  std::size_t failures = 0;
  const double bad_ratio = peak_ratio(bad.body.size(), [&] {
    try {
      InvoiceSearchResponse::from_answer(bad);
    } catch (const ValueError&) {
      ++failures;
    }
  });

  testing::FakeInvoiceDataSettings settings;
  settings.purchase_regular = 10000;
  settings.purchase_pos = settings.sold_regular = settings.sold_pos = 0;
  const testing::FakeInvoiceData data(settings);
  nlohmann::ordered_json page;
  page["datas"] = nlohmann::ordered_json::array();
  for (const auto& record : data.list_records(InvoiceType::PURCHASE, false)) page["datas"].push_back(record);
  page["total"] = 10000;
  HttpResponse good;
  good.status = 200;
  good.body = page.dump();
  page = nullptr;
  std::size_t records = 0;
  const double good_ratio =
      peak_ratio(good.body.size(), [&] { records = InvoiceSearchResponse::from_answer(good).datas.size(); });

  if (failures != 1 || records != 10000) return 1;
  std::printf("answer sizes: %.1f MB of bad records, %.1f MB of records\n",
              static_cast<double>(bad.body.size()) / 1e6, static_cast<double>(good.body.size()) / 1e6);
  std::printf("reading peak / answer size, a million bad records: %.2f (target <= 10)\n", bad_ratio);
  std::printf("reading peak / answer size, real records: %.2f (target <= 10)\n", good_ratio);
  return 0;
}
