/*
 * Generates a set of Vietnamese invoices from a seed and answers a FakeHttpServer's search and
 * detail requests from it. The constructor fills four record sets, purchase or sold and regular or
 * POS (mtt), sorts them newest first and indexes them for detail lookups; install() then registers
 * the routes. A request first passes _forced_answer, which may return a scripted 401 or busy
 * error, and otherwise gets JSON built afresh from the stored Record, so patches and changes show
 * at once. records_mutex_ guards the records and mutex_ the scripted behaviour; where both are
 * held, records_mutex_ is taken first, and that order must stay to avoid deadlock.
 */
#include "support/fake_invoice_data.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "app/models/record_reading.h"
#include "app/utils/amount_words.h"
#include "app/utils/dates.h"
#include "config.h"
#include "support/split_mix.h"

namespace pharnel::testing {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono;

const std::array<const char*, 3> _KINDS = {"CÔNG TY TNHH", "CÔNG TY CỔ PHẦN", "DOANH NGHIỆP TƯ NHÂN"};
const std::array<const char*, 8> _TRADES = {"THƯƠNG MẠI", "DỊCH VỤ",   "XÂY DỰNG",  "SẢN XUẤT",
                                            "VẬN TẢI",    "CÔNG NGHỆ", "THỰC PHẨM", "ĐẦU TƯ"};
const std::array<const char*, 14> _NAMES = {
    "AN PHÁT",   "MINH KHANG", "HOÀNG GIA", "PHÚ THỊNH", "TÂN LỘC",     "ĐẠI VIỆT",   "SAO MAI",
    "THÀNH ĐẠT", "HƯNG THỊNH", "BÌNH MINH", "NAM Á",     "PHƯƠNG ĐÔNG", "TRƯỜNG SƠN", "KIM NGỌC"};
const std::array<const char*, 8> _STREETS = {"Nguyễn Trãi",   "Lê Lợi",        "Trần Hưng Đạo",
                                             "Hai Bà Trưng",  "Phạm Văn Đồng", "Lý Thường Kiệt",
                                             "Điện Biên Phủ", "Võ Văn Kiệt"};
const std::array<const char*, 5> _WARDS = {"Phường Bến Nghé", "Phường Dịch Vọng", "Phường Hải Châu I",
                                           "Phường Cầu Kho", "Phường Tân Định"};
const std::array<const char*, 5> _CITIES = {
    "Quận 1, Thành phố Hồ Chí Minh", "Quận Cầu Giấy, Thành phố Hà Nội", "Quận Hải Châu, Thành phố Đà Nẵng",
    "Quận Ngô Quyền, Thành phố Hải Phòng", "Quận Ninh Kiều, Thành phố Cần Thơ"};
const std::array<const char*, 6> _PEOPLE = {"Nguyễn Văn An", "Trần Thị Bích Ngọc", "Lê Hoàng Nam",
                                            "Phạm Thu Hà",   "Võ Minh Tuấn",       "Đặng Thị Lan"};

// The price is kept in whole thousands: 78 becomes a dgia of 78000, or is converted when the
// invoice is in USD.
struct Product {
  const char* name;
  const char* unit;
  int price_thousands;
};
const std::array<Product, 14> _GOODS = {{{"Giấy in A4 Double A 80gsm", "Ram", 78},
                                         {"Mực in HP 12A", "Hộp", 1450},
                                         {"Nước uống đóng chai Lavie 500ml", "Thùng", 96},
                                         {"Dịch vụ vận chuyển hàng hóa", "Chuyến", 3500},
                                         {"Cước dịch vụ viễn thông tháng", "Tháng", 880},
                                         {"Xăng RON 95-III", "Lít", 23},
                                         {"Dầu Diesel 0,05S-II", "Lít", 21},
                                         {"Bàn làm việc gỗ công nghiệp 1m2", "Cái", 2350},
                                         {"Ghế xoay văn phòng lưng lưới", "Cái", 1290},
                                         {"Dịch vụ bảo trì máy lạnh", "Lần", 450},
                                         {"Phí thuê văn phòng", "Tháng", 18000},
                                         {"Thép cuộn phi 6", "Kg", 17},
                                         {"Xi măng PCB40", "Bao", 89},
                                         {"Máy tính xách tay Dell Latitude 5440", "Cái", 24500}}};
const std::array<Product, 6> _COUNTER_GOODS = {{{"Cơm gà xối mỡ", "Phần", 45},
                                                {"Trà sữa trân châu đường đen", "Ly", 39},
                                                {"Bánh mì thịt nướng", "Ổ", 25},
                                                {"Phở bò tái nạm", "Tô", 55},
                                                {"Nước ngọt Coca-Cola lon 330ml", "Lon", 12},
                                                {"Cà phê sữa đá", "Ly", 29}}};

// One company, used as seller or buyer. An empty website becomes null in the JSON.
struct Party {
  std::string mst;
  std::string name;
  std::string address;
  std::string website;
};

// The tax code of party 0, the company whose purchases and sales the data describes.
const std::string _OWN_MST = "0312345678";

// Index 0 is always the own company; the others are drawn from a generator seeded apart from the
// one for the records, so drawing more here leaves the records' own draws alone.
std::vector<Party> make_parties(std::uint64_t seed, int count) {
  SplitMix rng(seed ^ 0xA5A5A5A5ull);
  std::vector<Party> parties;
  parties.push_back({_OWN_MST, "CÔNG TY TNHH THƯƠNG MẠI DỊCH VỤ AN KHANG",
                     "Số 25 Đường Nguyễn Thị Minh Khai, Phường Đa Kao, Quận 1, Thành phố Hồ Chí Minh",
                     "ankhang.example"});
  for (int i = 1; i < count; ++i) {
    char mst[32];
    // The leading 0 plus nine digits gives a ten-digit code; starting from 100000000 keeps the
    // drawn part at nine digits.
    std::snprintf(mst, sizeof mst, "0%09d", 100000000 + rng.below(899999999));
    std::string tax_code = mst;
    if (rng.chance(10)) tax_code += "-00" + std::to_string(1 + rng.below(3));  // a branch
    const std::string name = std::string(rng.pick(_KINDS)) + " " + rng.pick(_TRADES) + " " + rng.pick(_NAMES);
    const std::string address = "Số " + std::to_string(1 + rng.below(300)) + " Đường " + rng.pick(_STREETS) +
                                ", " + rng.pick(_WARDS) + ", " + rng.pick(_CITIES);
    parties.push_back(
        {tax_code, name, address, rng.chance(40) ? "congty" + std::to_string(i) + ".example" : ""});
  }
  return parties;
}

// Builds the 90 parties of a seed once and shares them afterwards. The returned reference stays
// valid when other seeds are added, because std::map does not move its elements, and the lock
// covers only the lookup since a filled list is not changed again.
const std::vector<Party>& parties_for(std::uint64_t seed) {
  static std::mutex mutex;
  static std::map<std::uint64_t, std::vector<Party>> cache;
  std::lock_guard lock(mutex);
  auto& parties = cache[seed];
  if (parties.empty()) parties = make_parties(seed, 90);
  return parties;
}

// A negative millis leaves the fraction out, while 0 still writes ".000".
std::string iso_utc(sys_seconds moment, int millis = -1) {
  const auto day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss time{moment - day};
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long>(time.seconds().count()));
  std::string result = text;
  if (millis >= 0) {
    std::snprintf(text, sizeof text, ".%03d", millis);
    result += text;
  }
  return result + "Z";
}

// The issue time as the portal writes it: a fraction only when there is one, in as few digits
// as it needs (".5", ".25", ".999999").
std::string issue_text(const FakeInvoiceData::Record& record) {
  // issued was floored to the second, so the fraction is never negative and lies below 1000000.
  const long long micros = record.issued_fraction.count();
  if (micros == 0) return iso_utc(record.issued);
  // Adding 1000000 and dropping the first digit keeps the leading zeros: 5000 becomes "1005000",
  // then "005000", and is trimmed to "005". The trimming stops because a zero fraction has already
  // returned above.
  std::string digits = std::to_string(1000000 + micros).substr(1);
  while (digits.back() == '0') digits.pop_back();
  // The text ends in "Z", which has to come off before the fraction and go back after it.
  const std::string whole = iso_utc(record.issued);
  return whole.substr(0, whole.size() - 1) + "." + digits + "Z";
}

std::string hex_id(SplitMix& rng, int length) {
  static const char* digits = "0123456789ABCDEF";
  std::string id;
  for (int i = 0; i < length; ++i) id += digits[rng.below(16)];
  return id;
}

// Writes 32 hex digits in the 8-4-4-4-12 form of a version 4 UUID. The digits at offsets 12 and 16
// are skipped in favour of the fixed "4" and "a", so the result has 36 characters.
std::string lower_uuid(SplitMix& rng) {
  std::string id = hex_id(rng, 32);
  std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::tolower(c); });
  return id.substr(0, 8) + "-" + id.substr(8, 4) + "-4" + id.substr(13, 3) + "-a" + id.substr(17, 3) + "-" +
         id.substr(20, 12);
}

// Bits of Record::quirks.
enum Quirk : std::uint64_t {
  // The quirks change only how a value is written in the JSON or which optional members are
  // filled. The constructor draws them independently, so several can be set on one record.
  SHDON_AS_NUMBER = 1 << 0,
  KHMSHDON_AS_NUMBER = 1 << 1,
  STATUS_AS_TEXT = 1 << 2,
  TOTALS_AS_FLOATS = 1 << 3,
  NOTE = 1 << 4,
  REPLACES_ANOTHER = 1 << 5,
  NO_NCMA = 1 << 6,
};

// Rounds to a whole unit whatever the currency: 10 at 3.08 gives 30.8 and so 31. Totals, rates and
// detail lines all go through this function, which keeps them in agreement.
long long line_amount(const FakeInvoiceData::Line& line) {
  return std::llround(line.sluong * line.dgia);
}
// The tax is taken from the already rounded amount and rounded again: 31 at 10% gives 3.1 and so
// 3.
long long line_tax(const FakeInvoiceData::Line& line) {
  return std::llround(static_cast<double>(line_amount(line)) * line.tsuat_percent / 100.0);
}

// As a float, a whole sum is written with a decimal point, such as 3000.0, where the integer form
// writes 3000; clients must read both.
Json money(double value, bool as_float) {
  return as_float ? Json(value) : Json(std::llround(value));
}

// The value goes out as a string although its declared type is "numeric".
Json other_value(const std::string& name, const std::string& value) {
  return Json{{"ttruong", name}, {"kdlieu", "numeric"}, {"dlieu", value}};
}

// Builds the JSON of one invoice as a search lists it. It depends only on its arguments, so
// repeated calls for an unchanged record give the same object, and detail_record starts from this
// result too.
Json list_json(const FakeInvoiceData::Record& record, InvoiceType type, bool mtt,
               const std::vector<Party>& parties) {
  const Party& seller = parties[static_cast<std::size_t>(record.seller)];
  // A negative buyer index marks a consumer without a tax code. The buyer pointer is then null, so
  // each use of it below is guarded by this flag.
  const bool consumer = record.buyer < 0;
  const Party* buyer = consumer ? nullptr : &parties[static_cast<std::size_t>(record.buyer)];
  double before_tax = 0, tax = 0;
  for (const auto& line : record.lines) {
    before_tax += static_cast<double>(line_amount(line));
    tax += static_cast<double>(line_tax(line));
  }
  // The lines keep their own signs; only the sums are turned. Lines of 100000 and 50000 at 10%
  // give -150000 before tax and -15000 tax.
  if (record.lowers) {
    before_tax = -before_tax;
    tax = -tax;
  }
  const bool floats = record.quirks & TOTALS_AS_FLOATS;
  Json json;
  json["nbmst"] = seller.mst;
  json["khmshdon"] =
      (record.quirks & KHMSHDON_AS_NUMBER) ? Json(record.khmshdon) : Json(std::to_string(record.khmshdon));
  json["khhdon"] = record.khhdon;
  json["shdon"] = (record.quirks & SHDON_AS_NUMBER) ? Json(record.shdon) : Json(std::to_string(record.shdon));
  json["cqt"] = "7901";
  json["cttkhac"] = Json::array();
  json["dvtte"] = record.currency;
  json["hdon"] = "01";
  json["hsgcma"] = record.id.substr(0, 8);
  json["hsgoc"] = nullptr;
  json["hthdon"] = mtt ? 3 : 1;
  json["htttoan"] = mtt ? 1 : 9;
  json["id"] = record.id;
  json["idtbao"] = nullptr;
  json["khdon"] = nullptr;
  // The invoice that is replaced is given as the one before this in the same series: the members
  // ending in "goc" repeat khhdon and khmshdon and use shdon - 1. The constructor sets the quirk
  // only for numbers above 1, so a generated record never points to number 0.
  json["khhdgoc"] = (record.quirks & REPLACES_ANOTHER) ? Json(record.khhdon) : Json(nullptr);
  json["khmshdgoc"] =
      (record.quirks & REPLACES_ANOTHER) ? Json(std::to_string(record.khmshdon)) : Json(nullptr);
  json["lhdgoc"] = (record.quirks & REPLACES_ANOTHER) ? Json("3") : Json(nullptr);
  json["mhdon"] = record.mhdon;
  // A separate generator seeded from the record itself gives the same code on each call and takes
  // no draws from the generator that made the records.
  SplitMix lookup_code(static_cast<std::uint64_t>(record.shdon) ^ record.issued.time_since_epoch().count());
  json["mtdtchieu"] = hex_id(lookup_code, 12);
  json["nbdchi"] = seller.address;
  json["nbten"] = seller.name;
  json["nbwebsite"] = seller.website.empty() ? Json(nullptr) : Json(seller.website);
  // The later moments are derived from the issue time, so their order holds for any record:
  // created 41 seconds before it, signed 2 minutes after, coded and updated 7 minutes after.
  json["ncma"] = (record.quirks & NO_NCMA) ? Json(nullptr) : Json(iso_utc(record.issued + minutes(7), 412));
  json["ncnhat"] = iso_utc(record.issued + minutes(7), 530);
  json["ngcnhat"] = mtt ? "https://tracuu.example/pos" : "https://tracuu.example";
  json["nky"] = iso_utc(record.issued + minutes(2), 118);
  json["nmdchi"] = consumer ? Json(nullptr) : Json(buyer->address);
  json["nmmst"] = consumer ? Json(nullptr) : Json(buyer->mst);
  json["nmten"] = consumer ? Json(nullptr) : Json(buyer->name);
  json["nmtnmua"] = consumer ? Json(mtt ? "Khách lẻ" : "Người mua không lấy hóa đơn") : Json(nullptr);
  json["ntao"] = iso_utc(record.issued - seconds(41), 0);
  json["pban"] = "2.1.0";
  json["shdgoc"] =
      (record.quirks & REPLACES_ANOTHER) ? Json(std::to_string(record.shdon - 1)) : Json(nullptr);
  json["tchat"] = 1;
  json["tdlap"] = issue_text(record);
  json["tgia"] = record.exchange_rate;
  // These totals add up line amounts that were rounded one by one, so they match the sum of the
  // detail lines rather than a rounding of the exact sum.
  json["tgtcthue"] = money(before_tax, floats);
  json["tgtthue"] = money(tax, floats);
  // The portal closes its words with a full stop.
  json["tgtttbchu"] =
      pharnel::amount_in_words(std::llabs(std::llround((before_tax + tax) * record.exchange_rate)) * 100) +
      ".";
  json["tgtttbso"] = money(before_tax + tax, floats);
  json["thdon"] = mtt ? "Hóa đơn giá trị gia tăng khởi tạo từ máy tính tiền"
                      : (record.khmshdon == 1 ? "Hóa đơn giá trị gia tăng" : "Hóa đơn bán hàng");
  json["thlap"] = 0;
  // One entry per tax rate of the lines, in the order the rates first appear.
  Json rates = Json::array();
  for (const auto& line : record.lines) {
    const std::string rate = std::to_string(line.tsuat_percent) + "%";
    // A linear search keeps the order of first appearance. Lines at 10%, 8% and 10% give two
    // entries, "10%" with the first and third line and "8%" with the second.
    auto entry = std::find_if(rates.begin(), rates.end(), [&](const Json& e) { return e["tsuat"] == rate; });
    if (entry == rates.end()) {
      rates.push_back(Json{{"tsuat", rate}, {"thtien", 0.0}, {"tthue", 0.0}});
      // push_back may move the array's elements, so the iterator is taken again instead of reused.
      entry = rates.end() - 1;
    }
    const double sign = record.lowers ? -1.0 : 1.0;
    (*entry)["thtien"] = (*entry)["thtien"].get<double>() + sign * static_cast<double>(line_amount(line));
    (*entry)["tthue"] = (*entry)["tthue"].get<double>() + sign * static_cast<double>(line_tax(line));
  }
  json["thttltsuat"] = std::move(rates);
  json["thtttoan"] = !record.payment.empty() ? record.payment : (mtt ? "Tiền mặt" : "TM/CK");
  json["tlhdon"] = record.khmshdon == 1 ? "Hóa đơn GTGT" : "Hóa đơn bán hàng";
  json["ttcktmai"] = 0;
  json["tgtphi"] = nullptr;
  // Status members go out as text or as numbers together, governed by one quirk.
  json["tthai"] = (record.quirks & STATUS_AS_TEXT) ? Json(std::to_string(record.tthai)) : Json(record.tthai);
  json["ttxly"] = (record.quirks & STATUS_AS_TEXT) ? Json(std::to_string(record.ttxly)) : Json(record.ttxly);
  json["ttttkhac"] =
      Json::array({other_value("TotalAmountOC", std::to_string(std::llround(before_tax + tax))),
                   other_value("CKMS", "")});
  json["gchu"] = (record.quirks & NOTE) ? Json("Hàng đã giao đủ, thanh toán trong 30 ngày") : Json(nullptr);
  // The list form carries no lines; detail_record and long_detail_record put the array here.
  json["hdhhdvu"] = nullptr;
  json["qrcode"] = nullptr;
  json["nbcks"] =
      "{\"Subject\":\"CN=" + seller.name + "\",\"SerialNumber\":\"" + record.id.substr(0, 16) + "\"}";
  json["bhphap"] = 0;
  json["ladhddt"] = type == InvoiceType::SOLD ? 2 : 1;
  // Applied last, so a patch wins over any generated value. Nothing is recomputed from it, and the
  // Record's fields stay as they were: a patched ttxly or shdon changes what is shown, but not how
  // searches filter or which detail key finds the invoice.
  if (!record.list_patch.empty()) json.merge_patch(record.list_patch);
  return json;
}

Json line_json(const FakeInvoiceData::Line& line, const std::string& invoice_id, int position) {
  const long long amount = line_amount(line);
  const long long tax = line_tax(line);
  Json json;
  json["idhdon"] = invoice_id;
  json["id"] = invoice_id.substr(0, 24) + std::to_string(1000 + position);
  json["dgia"] = line.dgia;
  json["dvtinh"] = line.dvtinh;
  json["ltsuat"] = std::to_string(line.tsuat_percent) + "%";
  json["sluong"] = line.sluong;
  json["stbchu"] = nullptr;
  json["stckhau"] = 0;
  json["stt"] = position;
  json["tchat"] = line.tchat;
  json["ten"] = line.ten;
  json["thtcckhau"] = nullptr;
  json["thtien"] = amount;
  json["tlckhau"] = 0;
  // The rate appears in two forms: 8 percent is "8%" in ltsuat and 0.08 here.
  json["tsuat"] = line.tsuat_percent / 100.0;
  json["tthue"] = tax;
  json["sxep"] = position;
  json["ttkhac"] = Json::array(
      {other_value("VATAmountOC", std::to_string(tax)), other_value("AmountOC", std::to_string(amount)),
       other_value("VATAmount", std::to_string(tax)), other_value("Amount", std::to_string(amount))});
  json["dvtte"] = nullptr;
  json["tgia"] = nullptr;
  return json;
}

// "tdlap=ge=01/08/2026T00:00:00;tdlap=le=31/08/2026T23:59:59;ttxly==5"
struct SearchQuery {
  // Empty when the clause is absent or its date can't be read; _answer_search refuses the request
  // in both cases.
  std::optional<sys_seconds> from;  // Vietnam time, as written
  std::optional<sys_seconds> to;
  // Kept as text and compared as text; without it, no status is filtered out.
  std::optional<std::string> ttxly;
};

// Reads day/month/year and the time, and needs all six numbers. The Vietnam wall-clock time is
// stored as if it were UTC, so the caller must shift a record's moment by seven hours before
// comparing.
std::optional<sys_seconds> read_vn_bound(const std::string& text) {
  int d = 0, m = 0, y = 0, hh = 0, mm = 0, ss = 0;
  if (std::sscanf(text.c_str(), "%d/%d/%dT%d:%d:%d", &d, &m, &y, &hh, &mm, &ss) != 6) return std::nullopt;
  const year_month_day date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  // Rejects days that are not in the calendar, such as 31/02/2026.
  if (!date.ok()) return std::nullopt;
  return sys_days{date} + hours{hh} + minutes{mm} + seconds{ss};
}

SearchQuery read_search(const std::string& search) {
  SearchQuery query;
  std::size_t start = 0;
  // The "<=" allows one last empty clause, for an empty search or one ending in ";", which matches
  // none of the prefixes. The next start is then size + 1 and ends the loop. Unknown clauses are
  // ignored, and of two equal kinds the later one counts.
  while (start <= search.size()) {
    std::size_t end = search.find(';', start);
    if (end == std::string::npos) end = search.size();
    const std::string clause = search.substr(start, end - start);
    // The prefix "tdlap=ge=" has 9 characters and "ttxly==" has 7, hence the offsets of the substr
    // calls.
    if (clause.rfind("tdlap=ge=", 0) == 0) query.from = read_vn_bound(clause.substr(9));
    if (clause.rfind("tdlap=le=", 0) == 0) query.to = read_vn_bound(clause.substr(9));
    if (clause.rfind("ttxly==", 0) == 0) query.ttxly = clause.substr(7);
    start = end + 1;
  }
  return query;
}

// The portal's cursors are opaque; this one carries the offset of the next page.
std::string make_cursor(std::size_t offset) {
  return QByteArray::fromStdString("{\"o\":" + std::to_string(offset) + ",\"k\":\"tdlap\"}")
      .toBase64()
      .toStdString();
}

std::optional<std::size_t> read_cursor(const std::string& cursor) {
  try {
    // Text that is no cursor fails in the JSON parser or at the missing "o"; both throw, and the
    // catch turns that into an empty result that the caller answers with 400.
    const Json json = Json::parse(QByteArray::fromBase64(QByteArray::fromStdString(cursor)).toStdString());
    return json.at("o").get<std::size_t>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

FakeResponse portal_error(int status, const std::string& message) {
  return FakeResponse::json(Json{{"status", status}, {"message", message}}.dump(), status);
}

// The constructor's index, detail requests and overrides must all build the key here, in the same
// order. The separator keeps neighbouring parts apart: "12" and "3" would otherwise read like "1"
// and "23".
std::string detail_key(const std::string& nbmst, const std::string& khhdon, const std::string& shdon,
                       const std::string& khmshdon) {
  return nbmst + "|" + khhdon + "|" + shdon + "|" + khmshdon;
}

}  // namespace

// One generator runs through all four sets, so the records depend on the order of the draws.
// Adding or removing a draw, or raising the count of an early set, changes everything generated
// after it.
FakeInvoiceData::FakeInvoiceData(FakeInvoiceDataSettings settings) : settings_(settings) {
  const auto& parties = parties_for(settings_.seed);
  const int suppliers = static_cast<int>(parties.size());
  SplitMix rng(settings_.seed);
  // Invoice numbers run on per seller and series, as issuers number them.
  std::map<std::string, long long> next_number;
  const std::array<std::tuple<InvoiceType, bool, int>, 4> sets = {
      {{InvoiceType::PURCHASE, false, settings_.purchase_regular},
       {InvoiceType::PURCHASE, true, settings_.purchase_pos},
       {InvoiceType::SOLD, false, settings_.sold_regular},
       {InvoiceType::SOLD, true, settings_.sold_pos}}};
  // What makes the figures of an accountant differ from the portal's sums comes from a
  // generator of its own, so that every other record stays as it was.
  SplitMix extra(settings_.seed ^ 0x5eedf16u);
  for (const auto& [type, mtt, count] : sets) {
    auto& records = records_[{type, mtt}];
    // Pinned records come on top of the configured count, and each of the four sets gets one for
    // every pinned time.
    const int pinned = static_cast<int>(settings_.pinned_issue_times.size());
    records.reserve(static_cast<std::size_t>(count + pinned));
    for (int i = 0; i < count + pinned; ++i) {
      Record record;
      record.id = lower_uuid(rng);
      // The own company, index 0, sells in the sold sets and buys in the purchase sets. Adding 1
      // to a draw below suppliers - 1 gives 1 to 89, so it never trades with itself.
      record.seller = type == InvoiceType::SOLD ? 0 : 1 + rng.below(suppliers - 1);
      const bool consumer = type == InvoiceType::SOLD && rng.chance(mtt ? 80 : 15);
      record.buyer = type == InvoiceType::PURCHASE ? 0 : (consumer ? -1 : 1 + rng.below(suppliers - 1));
      record.khmshdon = rng.chance(85) ? 1 : 2;
      static const std::array<const char*, 3> regular_series = {"TAA", "TBB", "TKH"};
      static const std::array<const char*, 2> counter_series = {"MAA", "MHN"};
      record.khhdon = (record.khmshdon == 1 ? "C26" : "K26") +
                      std::string(mtt ? rng.pick(counter_series) : rng.pick(regular_series));
      // The counters are shared by the four sets, so a seller's series never repeats a number and
      // the generated detail keys stay unique. Numbers follow the order of generation, not the
      // issue times.
      const std::string series_key = parties[static_cast<std::size_t>(record.seller)].mst + record.khhdon +
                                     std::to_string(record.khmshdon);
      record.shdon = ++next_number[series_key];
      record.mhdon =
          mtt ? "M1-26-" + hex_id(rng, 5) + "-" + std::to_string(10000000000ll + rng.below(999999999))
              : "00" + hex_id(rng, 32);
      const int day = rng.below(settings_.days);
      // Gives 06:00:00 to 20:59:59 in Vietnam. Taking off seven hours turns it into UTC, so 06:00
      // on the first day is stored as 23:00 of the day before.
      const int second_of_day = 6 * 3600 + rng.below(15 * 3600);  // Vietnam business hours
      record.issued = settings_.first_day + days{day} + seconds{second_of_day} - hours{7};
      // The ordinary day and time were drawn all the same, so a pinned record uses as many draws
      // for them as any other.
      if (i >= count) {
        const auto moment = settings_.pinned_issue_times[static_cast<std::size_t>(i - count)];
        // Flooring keeps the fraction between zero and one second, as issue_text needs.
        record.issued = floor<seconds>(moment);
        record.issued_fraction = moment - record.issued;
      }
      record.tthai = rng.chance(92) ? 1 : 2 + rng.below(3);
      record.ttxly = rng.chance(90) ? 5 : (rng.chance(50) ? 6 : 8);
      if (!mtt && rng.chance(3)) {
        record.currency = "USD";
        record.exchange_rate = 25350;
      }
      const int line_count = 1 + rng.below(mtt ? 4 : 6);
      const int tax_rate = rng.chance(70) ? 10 : (rng.chance(60) ? 8 : 5);
      for (int l = 0; l < line_count; ++l) {
        const Product& product = mtt ? rng.pick(_COUNTER_GOODS) : rng.pick(_GOODS);
        Line line;
        line.ten = product.name;
        line.dvtinh = product.unit;
        line.sluong = 1 + rng.below(mtt ? 4 : 40);
        // 253.5 is the exchange rate of 25350 divided by 100, so the quotient is in cents and is
        // rounded there: 78000 / 253.5 is 307.69, which becomes 308 and then 3.08. The two figures
        // must change together.
        line.dgia = record.currency == "USD" ? std::round(product.price_thousands * 1000.0 / 253.5) / 100.0
                                             : product.price_thousands * 1000.0;
        // All lines start with the same rate; _vary may give some of them a second one.
        line.tsuat_percent = tax_rate;
        record.lines.push_back(line);
      }
      if (rng.chance(20)) record.quirks |= SHDON_AS_NUMBER;
      if (rng.chance(25)) record.quirks |= KHMSHDON_AS_NUMBER;
      if (rng.chance(5)) record.quirks |= STATUS_AS_TEXT;
      if (rng.chance(30)) record.quirks |= TOTALS_AS_FLOATS;
      if (rng.chance(15)) record.quirks |= NOTE;
      // The draw stands before the test of the number, so it is made for each record and the later
      // draws do not depend on shdon.
      if (rng.chance(2) && record.shdon > 1) record.quirks |= REPLACES_ANOTHER;
      if (mtt && rng.chance(30)) record.quirks |= NO_NCMA;
      // Runs after the record's own draws and with the other generator, so its changes do not
      // shift the records that follow.
      _vary(record, type, mtt, extra);
      records.push_back(std::move(record));
    }
    // The portal answers newest first.
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
      return a.issued + a.issued_fraction > b.issued + b.issued_fraction;
    });
  }
  // The index stores positions, so it can be built only after the sorting.
  _index_details();
}

// Changes some finished records in place. Several draws happen only when the condition before them
// holds, so changing a condition shifts what later records get from this generator.
void FakeInvoiceData::_vary(Record& record, InvoiceType type, bool mtt, SplitMix& extra) {
  // Cancelled invoices beside the replaced ones.
  if (record.tthai == 1 && extra.chance(2)) record.tthai = 6;
  // Adjustments that lower the original, with amounts below zero.
  if (record.tthai == 3 && extra.chance(50)) record.lowers = true;
  // Invoices with two tax rates: some lines at 8% (the reduced rate) or 5%.
  if (record.lines.size() > 1 && extra.chance(15)) {
    // Every second line, from index 1 on, takes the other rate: a 10% invoice gets 8% lines, an 8%
    // or 5% one gets 10% lines. With at least two lines, both rates always occur.
    const int other = record.lines.front().tsuat_percent == 10 ? 8 : 10;
    for (std::size_t l = 1; l < record.lines.size(); l += 2) record.lines[l].tsuat_percent = other;
  }
  // Purchases paid in cash, some of them large enough for the deduction rule.
  if (type == InvoiceType::PURCHASE && !mtt && extra.chance(6)) {
    record.payment = extra.chance(50) ? "TM" : "Tiền mặt";
    if (extra.chance(50)) {
      // Raises small quantities to 40 and leaves larger ones: 5 at 78000 grows from 390000 to
      // 3120000.
      for (auto& line : record.lines) line.sluong = std::max(line.sluong, 40.0);
    }
  }
}

// Rebuilds the whole index from records_. It must run after any insertion or removal, since these
// shift the positions it holds. Regular and POS invoices are indexed apart because they have
// separate detail endpoints; on an equal key the record visited later takes the entry.
void FakeInvoiceData::_index_details() {
  const auto& parties = parties_for(settings_.seed);
  detail_index_.clear();
  for (const auto& [set, records] : records_) {
    const auto& [type, mtt] = set;
    for (std::size_t index = 0; index < records.size(); ++index) {
      const Record& record = records[index];
      detail_index_[mtt][detail_key(parties[static_cast<std::size_t>(record.seller)].mst, record.khhdon,
                                    std::to_string(record.shdon), std::to_string(record.khmshdon))] = {type,
                                                                                                       index};
    }
  }
}

void FakeInvoiceData::patch_list_record(InvoiceType type, bool mtt, std::size_t index,
                                        const nlohmann::ordered_json& patch) {
  std::lock_guard lock(records_mutex_);
  // Patches add up. A later value replaces an earlier one, and a null drops the earlier patch of
  // that member, so the generated value shows again. An unknown set or index throws
  // std::out_of_range.
  records_.at({type, mtt}).at(index).list_patch.merge_patch(patch);
}

// Adds a copy with another number, as if an invoice had been issued between two reads. A number
// already used in that series would share its detail key, so pass a free one.
std::size_t FakeInvoiceData::add_record_like(InvoiceType type, bool mtt, std::size_t index, long long shdon) {
  std::lock_guard lock(records_mutex_);
  auto& records = records_.at({type, mtt});
  Record copy = records.at(index);
  copy.shdon = shdon;
  // The new id keeps the tail of the old one: number 9001 gives "added-9001" followed by the old
  // id from its 13th character. The min keeps substr from throwing on a shorter id.
  copy.id = "added-" + std::to_string(shdon) + copy.id.substr(std::min<std::size_t>(copy.id.size(), 12));
  copy.quirks &= ~SHDON_AS_NUMBER;
  // Placed right after its model, which has the same issue time, so the newest-first order holds
  // without sorting again.
  records.insert(records.begin() + static_cast<long>(index) + 1, std::move(copy));
  _index_details();
  return index + 1;
}

// Keeps one change, which runs once, when a search is asked for its first page a second time.
// Setting another before that replaces it.
void FakeInvoiceData::change_on_repeated_search(std::function<void(FakeInvoiceData&)> change) {
  std::lock_guard lock(mutex_);
  repeat_change_ = std::move(change);
}

// The records behind the dropped one move up by one, so indexes a test noted earlier may no longer
// fit.
void FakeInvoiceData::drop_record(InvoiceType type, bool mtt, std::size_t index) {
  std::lock_guard lock(records_mutex_);
  auto& records = records_.at({type, mtt});
  records.erase(records.begin() + static_cast<long>(index));
  _index_details();
}

const std::string& FakeInvoiceData::own_tax_code() {
  return _OWN_MST;
}

// Takes no lock itself. The reference points into records_, whose vectors add_record_like and
// drop_record change.
const std::vector<FakeInvoiceData::Record>& FakeInvoiceData::_records(InvoiceType type, bool mtt) const {
  return records_.at({type, mtt});
}

std::size_t FakeInvoiceData::count(InvoiceType type, bool mtt) const {
  std::lock_guard lock(records_mutex_);
  return _records(type, mtt).size();
}

std::vector<nlohmann::ordered_json> FakeInvoiceData::list_records(InvoiceType type, bool mtt) const {
  std::lock_guard lock(records_mutex_);
  const auto& parties = parties_for(settings_.seed);
  std::vector<Json> result;
  // count() locks records_mutex_ again while it is held here, so the mutex must be of a recursive
  // kind; detail_record and _answer_detail rely on this too.
  result.reserve(count(type, mtt));
  for (const auto& record : _records(type, mtt)) result.push_back(list_json(record, type, mtt, parties));
  return result;
}

nlohmann::ordered_json FakeInvoiceData::list_record(InvoiceType type, bool mtt, std::size_t index) const {
  std::lock_guard lock(records_mutex_);
  return list_json(_records(type, mtt).at(index), type, mtt, parties_for(settings_.seed));
}

// The list form with its null hdhhdvu replaced by the invoice's lines, numbered from 1. The list
// patch shows here as well, except for a patch of hdhhdvu, which is overwritten.
nlohmann::ordered_json FakeInvoiceData::detail_record(InvoiceType type, bool mtt, std::size_t index) const {
  std::lock_guard lock(records_mutex_);
  const Record& record = _records(type, mtt).at(index);
  Json json = list_record(type, mtt, index);
  Json lines = Json::array();
  for (std::size_t l = 0; l < record.lines.size(); ++l) {
    lines.push_back(line_json(record.lines[l], record.id, static_cast<int>(l) + 1));
  }
  json["hdhhdvu"] = std::move(lines);
  return json;
}

// Builds a detail of any length by repeating the invoice's lines in turn: with 3 lines of its own,
// the seventh is the first again, its name ending in "7". The totals stay those of the original
// invoice.
nlohmann::ordered_json FakeInvoiceData::long_detail_record(InvoiceType type, bool mtt, std::size_t index,
                                                           int lines) const {
  const Record& record = _records(type, mtt).at(index);
  Json json = list_record(type, mtt, index);
  Json long_lines = Json::array();
  for (int l = 0; l < lines; ++l) {
    const Line& line = record.lines[static_cast<std::size_t>(l) % record.lines.size()];
    Json entry = line_json(line, record.id, l + 1);
    entry["ten"] = line.ten + " - dòng " + std::to_string(l + 1);
    long_lines.push_back(std::move(entry));
  }
  json["hdhhdvu"] = std::move(long_lines);
  return json;
}

// The handlers keep a pointer to this object and run on the server's threads, so it must outlive
// the requests the server handles.
void FakeInvoiceData::install(FakeHttpServer& server) {
  const std::array<std::tuple<InvoiceType, bool, const std::string*>, 4> searches = {
      {{InvoiceType::PURCHASE, false, &PURCHASE_SEARCH_ENDPOINT},
       {InvoiceType::PURCHASE, true, &PURCHASE_SCO_SEARCH_ENDPOINT},
       {InvoiceType::SOLD, false, &SOLD_SEARCH_ENDPOINT},
       {InvoiceType::SOLD, true, &SOLD_SCO_SEARCH_ENDPOINT}}};
  for (const auto& [type, mtt, path] : searches) {
    server.route("GET", *path, [this, type = type, mtt = mtt, path = *path](const RecordedRequest& request) {
      // A forced error ends the request before the search is noted, so a refused first attempt
      // does not make its retry a repeated search.
      if (auto forced = _forced_answer(request)) return _delayed(std::move(*forced));
      // Only first pages carry no cursor. Later pages of one search must not count as asking
      // again.
      if (!request.query_value(PAGINATION_STATE_PARAM_NAME)) {
        std::function<void(FakeInvoiceData&)> change;
        {
          std::lock_guard lock(mutex_);
          const bool repeated =
              !searches_seen_.insert(path + "?" + request.query_value("search").value_or("")).second;
          // The exchange empties the stored change under the lock, so two requests arriving
          // together cannot both run it.
          if (repeated) change = std::exchange(repeat_change_, nullptr);
        }
        // Called with mutex_ released, so the change may use the setters that lock it, and before
        // the answer is built, so this very response shows its effect.
        if (change) change(*this);
      }
      return _delayed(_answer_search(type, mtt, request));
    });
  }
  for (const bool mtt : {false, true}) {
    server.route("GET", mtt ? INVOICE_SCO_DETAIL_ENDPOINT : INVOICE_DETAIL_ENDPOINT,
                 [this, mtt](const RecordedRequest& request) {
                   if (auto forced = _forced_answer(request)) return _delayed(std::move(*forced));
                   return _delayed(_answer_detail(mtt, request));
                 });
  }
}

// Filters the set, cuts out the page at the cursor's offset and adds the cursor of the next one.
// The offset counts matching records at the time of the request, so records added or dropped
// between two pages shift what the next page holds.
FakeResponse FakeInvoiceData::_answer_search(InvoiceType type, bool mtt,
                                             const RecordedRequest& request) const {
  std::lock_guard lock(records_mutex_);
  const auto& records = _records(type, mtt);
  const SearchQuery query = read_search(request.query_value("search").value_or(""));
  if (!query.from || !query.to) return portal_error(400, "Tham số tìm kiếm không hợp lệ");
  std::size_t size = 15;
  if (const auto asked = read_whole_number(request.query_value("size").value_or("")); asked && *asked > 0) {
    // A missing, unreadable or non-positive size leaves 15, and 100 is cut to 50.
    size = static_cast<std::size_t>(std::min<long long>(*asked, 50));
  }
  std::size_t offset = 0;
  if (const auto cursor = request.query_value(PAGINATION_STATE_PARAM_NAME); cursor && !cursor->empty()) {
    const auto decoded = read_cursor(*cursor);
    if (!decoded) return portal_error(400, "state không hợp lệ");
    offset = *decoded;
  }
  // The pointers hold because records_mutex_ stays locked until the page is built.
  std::vector<const Record*> matching;
  for (const auto& record : records) {
    // The bounds are Vietnam time; the records' moments are UTC.
    const sys_time<microseconds> vn =
        record.issued + hours{7} +
        (settings_.bounds_ignore_fractions ? microseconds{0} : record.issued_fraction);
    // Both bounds are inclusive. With an upper bound of 23:59:59, a record issued at 23:59:59.5
    // falls out, unless bounds_ignore_fractions drops its half second.
    if (vn < *query.from || vn > *query.to) continue;
    if (query.ttxly && std::to_string(record.ttxly) != *query.ttxly) continue;
    matching.push_back(&record);
  }
  std::optional<ShortRead> short_read;
  {
    std::lock_guard state_lock(mutex_);
    short_read = short_reads_;
  }
  const auto& parties = parties_for(settings_.seed);
  Json datas = Json::array();
  for (std::size_t i = offset; i < matching.size() && i < offset + size; ++i) {
    // Later pages come back empty while total still tells the full number, so a client can notice
    // what is missing only by comparing the two.
    if (offset > 0 && short_read == ShortRead::EMPTY_LATER_PAGES) break;
    datas.push_back(list_json(*matching[i], type, mtt, parties));
  }
  Json page;
  page["datas"] = std::move(datas);
  page["total"] = matching.size();
  // A cursor goes with any page that has records, even the last. With 20 matches and size 15, the
  // pages hold 15, 5 and 0 records, and only the third has no "state".
  if (!page["datas"].empty() && short_read != ShortRead::NO_CURSOR)
    page["state"] = make_cursor(offset + size);
  page["time"] = 37 + static_cast<int>(offset % 50);
  return FakeResponse::json(page.dump());
}

FakeResponse FakeInvoiceData::_answer_detail(bool mtt, const RecordedRequest& request) const {
  const std::string key =
      detail_key(request.query_value("nbmst").value_or(""), request.query_value("khhdon").value_or(""),
                 request.query_value("shdon").value_or(""), request.query_value("khmshdon").value_or(""));
  {
    std::lock_guard lock(mutex_);
    const auto override = detail_overrides_.find(key);
    // An override comes before the lookup, so it also works for a key that no record has. mutex_
    // is released before records_mutex_ is taken, which keeps to the locking order.
    if (override != detail_overrides_.end()) return override->second;
  }
  std::lock_guard lock(records_mutex_);
  const auto& index = detail_index_.at(mtt);
  const auto found = index.find(key);
  if (found == index.end())
    return FakeResponse::text("<html><body>Không tìm thấy hóa đơn</body></html>", 404);
  return FakeResponse::json(detail_record(found->second.first, mtt, found->second.second).dump());
}

// Decides whether a request gets a scripted error instead of data. The order matters: an expired
// token answers 401 without using up a burst, while a request that meets a burst has already been
// counted against the token limits.
std::optional<FakeResponse> FakeInvoiceData::_forced_answer(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  // Zero means expired, and it stays so until it is set again; a negative number means no limit.
  // After expire_token_after(2), two requests pass and the third gets 401.
  if (token_requests_left_ == 0) return portal_error(401, "Unauthorized");
  if (uses_per_token_ >= 0) {
    // Counted per bearer header, so that a new login brings a fresh allowance.
    int& used = token_uses_[request.header("Authorization").value_or("")];
    if (used >= uses_per_token_) return portal_error(401, "Unauthorized");
    ++used;
  }
  if (token_requests_left_ > 0) --token_requests_left_;
  if (!bursts_.empty()) {
    const int status = bursts_.front().first;
    // A burst of 429 with count 2 answers two requests, then leaves the queue, and the next burst
    // or normal data follows.
    if (--bursts_.front().second <= 0) bursts_.pop_front();
    return portal_error(status, status == 429 ? "Too many requests" : "Hệ thống đang bận");
  }
  return std::nullopt;
}

FakeResponse FakeInvoiceData::_delayed(FakeResponse response) {
  std::lock_guard lock(mutex_);
  // The longer delay wins, so a general delay never shortens one set on an overriding response.
  response.delay_seconds = std::max(response.delay_seconds, answer_delay_);
  return response;
}

void FakeInvoiceData::set_short_reads(std::optional<ShortRead> how) {
  std::lock_guard lock(mutex_);
  short_reads_ = how;
}

void FakeInvoiceData::expire_token_after(int requests) {
  std::lock_guard lock(mutex_);
  // Negative input becomes 0, which expires the token at once; stored as it is, it would mean no
  // limit.
  token_requests_left_ = std::max(0, requests);
}

void FakeInvoiceData::expire_each_token_after(int uses) {
  std::lock_guard lock(mutex_);
  uses_per_token_ = std::max(0, uses);
  // Forgets earlier uses, so tokens already in use get the full new allowance.
  token_uses_.clear();
}

void FakeInvoiceData::add_burst(int status, int count) {
  std::lock_guard lock(mutex_);
  // Bursts queue up and are served in the order added. A count of zero or less is ignored, as an
  // entry would otherwise still answer one request.
  if (count > 0) bursts_.emplace_back(status, count);
}

void FakeInvoiceData::set_answer_delay(double seconds) {
  std::lock_guard lock(mutex_);
  // Read when an answer is built, so it holds for later requests and not for those already
  // waiting.
  answer_delay_ = seconds;
}

// Takes a record in list form and replaces the answer to its detail request. The key does not say
// whether the invoice is a POS one, so the override holds at both detail endpoints.
void FakeInvoiceData::override_detail(const nlohmann::ordered_json& list_record, FakeResponse response) {
  // The key as the client sends it: numbers arrive as their digits.
  auto text = [&](const char* member) {
    // The quirks may write a number as 12 or "12"; dump() gives the digits and get() the text
    // without quotes, so both lead to the same key. A missing member throws.
    const Json& value = list_record.at(member);
    return value.is_string() ? value.get<std::string>() : value.dump();
  };
  std::lock_guard lock(mutex_);
  detail_overrides_[detail_key(text("nbmst"), text("khhdon"), text("shdon"), text("khmshdon"))] =
      std::move(response);
}

}  // namespace pharnel::testing
