// Reading invoice records from their JSON text: the cost of turning parsed JSON into
// records, against the parse alone with the same library.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/models/invoice.h"
#include "support/fake_invoice_data.h"

using namespace pharnel;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

int main() {
  const std::size_t records = 100000;
  const std::size_t chunk = 10000;  // texts are made chunk by chunk to keep memory flat
  testing::FakeInvoiceDataSettings settings;
  settings.purchase_regular = static_cast<int>(records);
  settings.purchase_pos = settings.sold_regular = settings.sold_pos = 0;
  const testing::FakeInvoiceData data(settings);

  double parse_alone = 0, parse_and_read = 0;
  std::size_t checksum = 0;
  for (std::size_t from = 0; from < records; from += chunk) {
    std::vector<std::string> texts;
    texts.reserve(chunk);
    for (std::size_t i = from; i < from + chunk; ++i)
      texts.push_back(data.list_record(InvoiceType::PURCHASE, false, i).dump());
    // Best of three rounds each, interleaved so that drift in machine load touches both.
    double best_parse = 1e9, best_read = 1e9;
    for (int round = 0; round < 3; ++round) {
      auto start = Clock::now();
      for (const auto& text : texts) checksum += Json::parse(text).size();
      best_parse = std::min(best_parse, std::chrono::duration<double>(Clock::now() - start).count());
      start = Clock::now();
      for (const auto& text : texts) checksum += Invoice::from_json(Json::parse(text)).extra.size();
      best_read = std::min(best_read, std::chrono::duration<double>(Clock::now() - start).count());
    }
    parse_alone += best_parse;
    parse_and_read += best_read;
  }
  if (checksum == 0) return 1;
  std::printf("reading ratio (parse+read / parse alone): %.4f (target <= 1.5)\n",
              parse_and_read / parse_alone);
  return 0;
}
