#pragma once
// A generated, realistic set of invoices served on a FakeHttpServer the way the portal
// serves them: the four search routes with cursor paging and the two detail routes, with
// switches for an expiring token, bursts of error statuses and slow answers.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/models/invoice.h"
#include "support/fake_http_server.h"
#include "support/split_mix.h"

namespace pharnel::testing {

struct FakeInvoiceDataSettings {
  std::uint64_t seed = 20260815;
  // Invoices per type and source.
  int purchase_regular = 2400;
  int purchase_pos = 600;
  int sold_regular = 1800;
  int sold_pos = 400;
  // Issue dates (Vietnam time) fall on these days.
  std::chrono::sys_days first_day = std::chrono::sys_days{std::chrono::year{2026} / 1 / 1};
  int days = 181;
  // Further invoices issued at exactly these moments (UTC, fractions of a second kept), one
  // for each moment in every type and source.
  std::vector<std::chrono::sys_time<std::chrono::microseconds>> pinned_issue_times;
  // How the search's tdlap bounds meet an issue time with a fraction of a second: compared
  // exactly (23:59:59.5 lies after the bound 23:59:59), or by its whole second only.
  bool bounds_ignore_fractions = false;
};

class FakeInvoiceData {
 public:
  explicit FakeInvoiceData(FakeInvoiceDataSettings settings = {});

  // Answers the search and detail routes on `server`.
  void install(FakeHttpServer& server);

  // The list records of one type and source as the portal sends them, newest first.
  std::vector<nlohmann::ordered_json> list_records(InvoiceType type, bool mtt) const;
  nlohmann::ordered_json list_record(InvoiceType type, bool mtt, std::size_t index) const;
  // The detail answer of one of those records, lines included.
  nlohmann::ordered_json detail_record(InvoiceType type, bool mtt, std::size_t index) const;
  std::size_t count(InvoiceType type, bool mtt) const;
  // That detail answer with its lines repeated up to `lines`, each named with its position
  // ("... - dòng 17"), as a long invoice would come.
  nlohmann::ordered_json long_detail_record(InvoiceType type, bool mtt, std::size_t index, int lines) const;
  // The tax code of the company whose invoices these are.
  static const std::string& own_tax_code();

  // Switches, safe to flip while the server runs.
  // Once `requests` more requests have been answered, every request gets 401.
  void expire_token_after(int requests);
  // Each token (each login, with FakePortal::issue_new_token_per_login) is answered `uses`
  // times; after that, every request that carries it gets 401.
  void expire_each_token_after(int uses);
  // The next `count` requests are answered with `status` (429 or 5xx, say).
  void add_burst(int status, int count);
  // How a search stops short of its announced total: the pages after the first come back
  // empty, or the first comes without a next-page cursor. Absent: every page as it should.
  enum class ShortRead { EMPTY_LATER_PAGES, NO_CURSOR };
  void set_short_reads(std::optional<ShortRead> how);
  // Every answer waits this long before it is sent.
  void set_answer_delay(double seconds);
  // Changes of the portal's data between two searches. `patch` is merged into the list
  // record as it is sent (a null member removes it).
  void patch_list_record(InvoiceType type, bool mtt, std::size_t index, const nlohmann::ordered_json& patch);
  // A copy of record `index` under another number, issued at the same moment; its index.
  std::size_t add_record_like(InvoiceType type, bool mtt, std::size_t index, long long shdon);
  void drop_record(InvoiceType type, bool mtt, std::size_t index);
  // Runs `change` once, just before answering the first page of a search that was asked
  // before (the same days searched again), so that the repeat finds the data changed.
  void change_on_repeated_search(std::function<void(FakeInvoiceData&)> change);

  // The detail request for this list record is answered with `response` instead.
  void override_detail(const nlohmann::ordered_json& list_record, FakeResponse response);

  struct Line {
    std::string ten;
    std::string dvtinh;
    double sluong = 0;
    double dgia = 0;
    int tsuat_percent = 10;
    long long tchat = 1;
  };
  struct Record {
    std::string id;
    int seller = 0;
    int buyer = -1;  // -1: a consumer without a tax code
    int khmshdon = 1;
    std::string khhdon;
    long long shdon = 0;
    std::string mhdon;
    std::chrono::sys_seconds issued;  // UTC
    std::chrono::microseconds issued_fraction{0};
    long long tthai = 1;
    long long ttxly = 5;
    std::string currency = "VND";
    double exchange_rate = 1;
    std::vector<Line> lines;
    // An adjustment that lowers the original: the amounts of the list record are below zero.
    bool lowers = false;
    std::string payment;       // empty: "Tiền mặt" at the counter, "TM/CK" otherwise
    std::uint64_t quirks = 0;  // which optional shapes this record shows
    nlohmann::ordered_json list_patch = nlohmann::ordered_json::object();
  };

 private:
  // Statuses, signs, rates and payments that the figures of an accountant look at.
  static void _vary(Record& record, InvoiceType type, bool mtt, SplitMix& extra);
  FakeResponse _answer_search(InvoiceType type, bool mtt, const RecordedRequest& request) const;
  FakeResponse _answer_detail(bool mtt, const RecordedRequest& request) const;
  // Applies the switches; returns the answer they force, if any.
  std::optional<FakeResponse> _forced_answer(const RecordedRequest& request);
  FakeResponse _delayed(FakeResponse response);
  const std::vector<Record>& _records(InvoiceType type, bool mtt) const;
  void _index_details();

  FakeInvoiceDataSettings settings_;
  std::map<std::pair<InvoiceType, bool>, std::vector<Record>> records_;
  // "nbmst|khhdon|shdon|khmshdon" -> (type, index), per source.
  std::map<bool, std::map<std::string, std::pair<InvoiceType, std::size_t>>> detail_index_;

  // Held while the records are read or changed; recursive, as readers call each other.
  mutable std::recursive_mutex records_mutex_;
  mutable std::mutex mutex_;
  int token_requests_left_ = -1;  // -1: never expires
  int uses_per_token_ = -1;       // -1: no limit
  std::map<std::string, int> token_uses_;
  std::deque<std::pair<int, int>> bursts_;
  double answer_delay_ = 0;
  std::optional<ShortRead> short_reads_;
  std::map<std::string, FakeResponse> detail_overrides_;
  std::function<void(FakeInvoiceData&)> repeat_change_;
  std::set<std::string> searches_seen_;  // route and search text of each first page
};

}  // namespace pharnel::testing
