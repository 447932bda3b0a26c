// The quick filter over 100,000 rows: matching through TextFilter against a bare loop of
// std::string_view::find over the same folded texts, folding the rows once, and the totals
// that follow a mark change.
#include <QString>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/models/invoice_dates.h"
#include "app/models/invoice_totals.h"
#include "app/utils/dates.h"
#include "app/utils/money.h"
#include "app/utils/text_match.h"
#include "bench_support.h"

using namespace pharnel;
using bench::best_of;
using bench::Clock;

namespace {

// The texts of one row as the table shows them: about ten columns.
std::vector<std::string> shown_row(const Invoice& invoice) {
  std::vector<std::string> columns;
  // A missing text becomes an empty column, so every row has eleven: these six, the day, three
  // amounts and the label.
  for (const auto* text :
       {&invoice.khmshdon, &invoice.khhdon, &invoice.shdon, &invoice.nbmst, &invoice.nbten, &invoice.nmmst})
    columns.push_back(text->value_or(""));
  columns.push_back(issue_day_text(invoice));
  for (const auto& amount : {invoice.tgtcthue, invoice.tgtthue, invoice.tgtttbso})
    columns.push_back(format_money_vn(to_cents(amount)));
  columns.push_back(invoice.ttxly_label());
  return columns;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

// The steps build on each other: rows feeds the three folding runs, folded feeds the filters, and
// the mean filter pass becomes the unit for the totals. Where two ways of computing the same thing
// disagree, the run ends with 1 before any ratio is printed, since timings of unequal work would
// mean nothing.
int main() {
  const int row_count = 100000;
  const InvoiceList invoices = bench::generated_purchases(row_count);
  std::vector<std::vector<std::string>> rows;
  rows.reserve(row_count);
  // Dates and amounts are formatted here, outside the clock, so the folding times hold none of
  // that work.
  for (const auto& invoice : invoices) rows.push_back(shown_row(*invoice));

  // Folding once per search result.
  std::vector<std::string> folded(row_count);
  const double fold_seconds = best_of(3, [&] {
    for (int i = 0; i < row_count; ++i) {
      std::string& row = folded[i];
      // best_of repeats this work on the same strings; without the clear, the second and third
      // runs would append the row again and the filters would search tripled text.
      row.clear();
      for (const auto& column : rows[i]) append_search_field(row, column);
    }
  });
  // Floor: the same bytes copied and lower-cased as ASCII, with nothing for diacritics.
  std::vector<std::string> lowered(row_count);
  const double copy_seconds = best_of(3, [&] {
    for (int i = 0; i < row_count; ++i) {
      std::string& row = lowered[i];
      row.clear();
      for (const auto& column : rows[i]) {
        // Only bytes 65 to 90 move, so C (67) becomes c (99); the bytes of accented UTF-8 letters
        // fall outside that range and are copied as they are.
        for (const char c : column) row += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        row += SEARCH_FIELD_SEPARATOR;
      }
    }
  });
  // The general rule through Qt alone, for comparison with the table.
  const double qt_seconds = best_of(1, [&] {
    std::size_t size = 0;
    for (int i = 0; i < row_count; ++i) {
      for (const auto& column : rows[i]) {
        // The decomposition splits a letter such as ế into e and two combining marks, which the
        // loop below drops. The letter đ has no decomposition and stays đ.
        const QString decomposed = QString::fromStdString(column).normalized(QString::NormalizationForm_KD);
        QString kept;
        for (const QChar c : decomposed) {
          if (c.category() != QChar::Mark_NonSpacing) kept.append(c);
        }
        size += kept.toLower().toStdString().size();
      }
    }
    // Reading size after the loops gives the conversions a visible use, so the optimizer cannot
    // drop them as dead work.
    if (size == 0) std::puts("");
  });

  // Applying what was typed: through TextFilter, and the bare loop over the same words.
  const std::array<const char*, 4> typed_texts = {"cong ty an phat", "0312", "thuong mai /03/2026 tong cuc",
                                                  "không có ở đâu"};
  double worst_ratio = 0, filter_seconds_sum = 0;
  for (const char* typed : typed_texts) {
    const TextFilter filter(typed);
    // The bare loop takes its words from the filter itself, so both search for the same strings
    // and the ratio leaves out the cost of preparing what was typed.
    const std::vector<std::string> words = filter.words();
    std::size_t shown = 0, shown_bare = 0;
    const auto apply_filter = [&] {
      // Reset on each call, as the nine runs would otherwise add up their counts.
      shown = 0;
      for (const auto& row : folded) shown += filter.matches(row) ? 1 : 0;
    };
    const auto apply_bare = [&] {
      shown_bare = 0;
      for (const auto& row : folded) {
        const std::string_view text(row);
        bool all = true;
        for (const auto& word : words) {
          // A row is shown only when all the words occur in it, in any order and any column, so
          // the first missing word settles it.
          if (text.find(word) == std::string_view::npos) {
            all = false;
            break;
          }
        }
        shown_bare += all ? 1 : 0;
      }
    };
    // Taken in turns, so that both meet the same load from elsewhere.
    double filter_seconds = 1e30, bare_seconds = 1e30;
    for (int run = 0; run < 9; ++run) {
      filter_seconds = std::min(filter_seconds, best_of(1, apply_filter));
      bare_seconds = std::min(bare_seconds, best_of(1, apply_bare));
    }
    if (shown != shown_bare) {
      std::fprintf(stderr, "filter and bare loop disagree for \"%s\": %zu and %zu\n", typed, shown,
                   shown_bare);
      return 1;
    }
    std::printf("  \"%s\": %zu of %d rows shown, %.2f ms, bare loop %.2f ms\n", typed, shown, row_count,
                filter_seconds * 1000, bare_seconds * 1000);
    // The target applies to the least favourable text, so one slow case cannot hide behind three
    // fast ones.
    worst_ratio = std::max(worst_ratio, filter_seconds / bare_seconds);
    filter_seconds_sum += filter_seconds;
  }
  // The mean of the four best times is what the totals ratios call one filter pass: times of 4, 6,
  // 5 and 5 ms would give 5 ms.
  const double filter_seconds = filter_seconds_sum / static_cast<double>(typed_texts.size());

  // Totals: one pass over the rows' amounts kept per row, one pass over the records
  // themselves, and one mark changed.
  std::vector<InvoiceAmounts> amounts;
  amounts.reserve(invoices.size());
  // Taken from the records before the clock starts, so the pass below times the additions alone.
  for (const auto& invoice : invoices) amounts.push_back(amounts_of(*invoice));
  InvoiceTotals totals;
  const double pass_seconds = best_of(9, [&] {
    // Each run starts from zero; otherwise the nine runs would pile up and the comparison with
    // from_records would fail.
    totals = InvoiceTotals{};
    for (const auto& row : amounts) totals.add(row);
  });
  InvoiceTotals from_records;
  const double records_seconds = best_of(9, [&] { from_records = total_of(invoices); });
  if (from_records.to_pay.cents() != totals.to_pay.cents()) {
    std::fprintf(stderr, "totals over amounts and over records disagree\n");
    return 1;
  }
  const double mark_seconds = best_of(9, [&] {
    // Removing and adding back the same row covers a mark changed and changed back, so the figure
    // holds two updates, with no pass over the other rows.
    totals.remove(amounts[4242]);
    totals.add(amounts[4242]);
  });

  std::printf("fold of %d rows: %.1f ms; through Qt normalization: %.1f ms\n", row_count, fold_seconds * 1000,
              qt_seconds * 1000);
  std::printf("fold ratio (fold_for_search / ASCII lower-case copy): %.2f (target <= 8)\n",
              fold_seconds / copy_seconds);
  std::printf("filter ratio (TextFilter / bare find loop, worst of %zu texts): %.3f (target <= 2)\n",
              typed_texts.size(), worst_ratio);
  std::printf(
      "totals pass ratio (one pass over %d rows' kept amounts / one filter pass): %.3f (target <= 1)\n",
      row_count, pass_seconds / filter_seconds);
  std::printf("  one pass over the records themselves: %.2f ms (%.2f filter passes)\n",
              records_seconds * 1000, records_seconds / filter_seconds);
  std::printf("totals mark ratio (one mark change / one filter pass): %.6f (target <= 0.01)\n",
              mark_seconds / filter_seconds);
  std::printf("  sums: %s / %s / %s\n", format_money_vn(totals.before_tax.cents()).c_str(),
              format_money_vn(totals.tax.cents()).c_str(), format_money_vn(totals.to_pay.cents()).c_str());
  return 0;
}
