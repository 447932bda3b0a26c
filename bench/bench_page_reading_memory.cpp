// The memory that reading one search answer takes, against the answer's size: a page of a
// million malformed records (the worst an answer under the size cap can ask for), and a page
// of real records. Counted as the most bytes held at once through operator new while the
// answer is read, the answer's own text left out.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "app/models/invoice_search.h"
#include "app/utils/errors.h"
#include "support/fake_invoice_data.h"

namespace {

std::atomic<long long> held{0};
std::atomic<long long> most{0};
constexpr std::size_t _HEAD = alignof(std::max_align_t);

void* take(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + _HEAD));
  if (!block) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  const long long now = held += static_cast<long long>(size);
  long long seen = most.load();
  while (now > seen && !most.compare_exchange_weak(seen, now)) {
  }
  return block + _HEAD;
}

void give(void* pointer) noexcept {
  if (!pointer) return;
  auto* block = static_cast<unsigned char*>(pointer) - _HEAD;
  held -= static_cast<long long>(*reinterpret_cast<std::size_t*>(block));
  std::free(block);
}

// The most bytes held at once above those held before, while `work` runs, over `bytes`.
template <typename Work>
double peak_ratio(std::size_t bytes, Work work) {
  const long long before = held.load();
  most = before;
  work();
  return static_cast<double>(most.load() - before) / static_cast<double>(bytes);
}

}  // namespace

void* operator new(std::size_t size) {
  return take(size);
}
void* operator new[](std::size_t size) {
  return take(size);
}
void operator delete(void* pointer) noexcept {
  give(pointer);
}
void operator delete[](void* pointer) noexcept {
  give(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  give(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  give(pointer);
}

using namespace pharnel;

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
  // The same page read from a whole parsed document, for comparison.
  const double parsed_ratio = peak_ratio(bad.body.size(), [&] {
    try {
      InvoiceSearchResponse::from_json(bad.json());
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

  if (failures != 2 || records != 10000) return 1;
  std::printf("answer sizes: %.1f MB of bad records, %.1f MB of records\n",
              static_cast<double>(bad.body.size()) / 1e6, static_cast<double>(good.body.size()) / 1e6);
  std::printf("reading a whole parsed document of the bad records (for comparison): %.2f x its size\n",
              parsed_ratio);
  std::printf("reading peak / answer size, a million bad records: %.2f (target <= 10)\n", bad_ratio);
  std::printf("reading peak / answer size, real records: %.2f (target <= 10)\n", good_ratio);
  return 0;
}
