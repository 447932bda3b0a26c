#pragma once
// The details of the shown rows fetched while the user reads the table: after each whole
// search, the rows' missing details are fetched into the store, newest first, at the
// portal's pace and only while no job of the user waits (the shared clock lets those go
// first). It is no job of the set: it never holds the company switch, the clear or the
// window's closing; it stops instead, on a new search, a clear, another company or an
// expired session, and never asks the user to sign in.

#include <QObject>
#include <memory>

#include "app/models/invoice.h"
#include "app/services/detail_prefetch.h"
#include "app/utils/cancel_token.h"

namespace pharnel {

class SearchController;

class DetailPrefetcher : public QObject {
  Q_OBJECT
 public:
  explicit DetailPrefetcher(SearchController& controller, QObject* parent = nullptr);
  ~DetailPrefetcher() override;

  // Off: no prefetch starts (one under way stops).
  void set_enabled(bool enabled);
  bool enabled() const { return _enabled; }
  bool running() const { return _running; }

  // Fetches the missing details of `rows` (searched as `invoice_type`) in the background.
  void start(InvoiceList rows, InvoiceType invoice_type);
  // Ends the run before its next request; what was stored stays.
  void stop();

 signals:
  // (details stored, rows): once the store was read, then after each detail.
  void progress(int stored, int total);
  void finished(const PrefetchReport& report);
  void running_changed(bool running);

 private:
  void _start_pending();

  SearchController& _controller;
  bool _enabled = false;
  bool _running = false;
  CancelToken _stop;
  // The rows of the search just shown, until it is known to be whole.
  InvoiceList _pending;
  InvoiceType _pending_type = InvoiceType::PURCHASE;
  int _run = 0;  // counts the runs: a late outcome of an older one is dropped
};

}  // namespace pharnel

Q_DECLARE_METATYPE(pharnel::PrefetchReport)
