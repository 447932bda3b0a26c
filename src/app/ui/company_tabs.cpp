/*
 * Keeps one tab per signed-in company and leads it through sign-in, search and closing. A sign-in
 * dialog fills a session manager; add_company builds a window over it, hands the manager to the
 * shared session list and lets the tab widget own the window. Windows work on those sessions, so a
 * window is deleted before its session is removed. Closing a tab has two stages: the tab goes at
 * once, then _finish_close waits until the cancelled work has ended. Quitting asks at most once
 * and then cancels the jobs of every tab.
 */
#include "app/ui/company_tabs.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/ui/company_run_dialog.h"
#include "app/ui/office_store_dialog.h"
#include "app/ui/service_settings_dialog.h"
#include "app/ui/settings_dialog.h"
#include "app/ui/sign_in_dialog.h"
#include "app/ui/texts.h"
#include "app/ui/widgets.h"
#include "config.h"

namespace pharnel {
namespace {

const QString _GEOMETRY_KEY = "company_tabs/geometry";

// The company's own name as the rows of its search give it: the buyer of its purchases,
// the seller of its sales.
QString own_name(const InvoiceList& rows, const std::optional<SearchChoice>& choice,
                 const QString& tax_code) {
  // Without a choice the side to read is unknown, so the name stays empty. Otherwise the first row
  // with a matching tax code and a filled name wins: for a purchase by "0101", a row with nmmst
  // "0101" gives its nmten, while a matching row with an empty name is passed over.
  if (!choice) return {};
  const std::string code = tax_code.toStdString();
  for (const auto& row : rows) {
    const bool purchase = choice->invoice_type == InvoiceType::PURCHASE;
    const auto& mst = purchase ? row->nmmst : row->nbmst;
    const auto& name = purchase ? row->nmten : row->nbten;
    if (mst && *mst == code && name && !name->empty()) return QString::fromStdString(*name);
  }
  return {};
}

}  // namespace

// `confirm` and `make_run_company` are public and read only when a question or a run comes up, so
// a replacement set after construction takes effect.
CompanyTabs::CompanyTabs(CompanySessions& sessions, WindowFactory make_window, QWidget* parent)
    : QWidget(parent),
      confirm([](QWidget* owner, const QString& title, const QString& question) {
        return ask_yes_no(owner, title, question);
      }),
      save_places(std::make_shared<SavePlaces>()),
      make_run_company([](SessionManager& manager) {
        return std::make_shared<CompanySession>(manager, chosen_store_backend());
      }),
      _sessions(sessions),
      _make_window(std::move(make_window)) {
  setObjectName("company_tabs");
  setWindowTitle(QString::fromStdString(APP_TITLE));
  resize(1000, 680);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  tabs = new QTabWidget(this);
  tabs->setObjectName("company_tab_widget");
  tabs->setDocumentMode(true);
  tabs->tabBar()->setExpanding(false);
  tabs->tabBar()->setElideMode(Qt::ElideRight);
  corner = new QWidget(this);
  corner->setObjectName("company_tabs_corner");
  auto* corner_layout = new QHBoxLayout(corner);
  corner_layout->setContentsMargins(0, 0, 0, 0);
  add_company_button = new QPushButton("➕ Thêm công ty", corner);
  add_company_button->setObjectName("add_company_button");
  add_company_button->setToolTip("Đăng nhập thêm một công ty, trong một tab riêng");
  corner_layout->addWidget(add_company_button);
  run_many_button = new QPushButton("▶ Chạy cho nhiều công ty", corner);
  run_many_button->setObjectName("run_many_button");
  run_many_button->setToolTip(
      "Tra cứu và xuất tệp cho nhiều công ty một lượt, mỗi công ty một thư mục, không cần ngồi chờ");
  corner_layout->addWidget(run_many_button);
  settings_button = new QPushButton("⚙ Cài đặt", corner);
  settings_button->setObjectName("settings_button");
  settings_button->setToolTip("Dịch vụ kiểm tra NNT, tải trước chi tiết, kho dữ liệu dùng chung");
  corner_layout->addWidget(settings_button);
  tabs->setCornerWidget(corner, Qt::TopRightCorner);
  layout->addWidget(tabs);
  connect(add_company_button, &QPushButton::clicked, this, &CompanyTabs::_on_add_company_clicked);
  connect(run_many_button, &QPushButton::clicked, this, &CompanyTabs::_on_run_many_clicked);
  connect(settings_button, &QPushButton::clicked, this, &CompanyTabs::_on_settings_clicked);
  connect(tabs, &QTabWidget::tabCloseRequested, this, &CompanyTabs::close_company);
  // Must follow resize: 1000 by 680 is the size for a first start, and saved geometry overrides
  // it.
  const QByteArray geometry = user_settings()->value(_GEOMETRY_KEY).toByteArray();
  if (!geometry.isEmpty()) restoreGeometry(geometry);
}

CompanyTabs::~CompanyTabs() {
  // The windows go before the sessions they work on.
  while (tabs->count() > 0) {
    QWidget* page = tabs->widget(0);
    // removeTab only takes the page out of the widget and does not delete it, hence the delete
    // that follows. Index 0 is the next page each time, since the rest move up.
    tabs->removeTab(0);
    delete page;
  }
}

SearchWindow* CompanyTabs::add_company(std::unique_ptr<SessionManager> manager, const QString& tax_code) {
  // The factory needs the manager while it is still held here; moving the pointer into the session
  // list afterwards does not move the manager itself, so the window's reference to it stays good.
  std::unique_ptr<SearchWindow> made = _make_window(*manager);
  SearchWindow* window = made.release();
  _sessions.add(std::move(manager), window->controller().shared_company());
  window->set_company(tax_code);
  const int index = tabs->addTab(window, tax_code);
  tabs->setCurrentIndex(index);
  CompanySession& company = window->controller().company();
  // "Đổi MST" inside the tab signs another company into it: the tab follows.
  connect(&company, &CompanySession::company_changed, this, [this, window] { _update_tab(window); });
  connect(&window->controller(), &SearchController::searched, this, [this, window](const InvoiceList& rows) {
    SearchController& work = window->controller();
    const QString name = own_name(rows, work.result().choice(), work.company().tax_code());
    if (!name.isEmpty()) window->setProperty("company_name", name);
    _update_tab(window);
  });
  _update_closable();
  emit company_added(window);
  return window;
}

void CompanyTabs::_update_tab(SearchWindow* window) {
  const int index = _index_of(window);
  // Also covers a window that is closing: its tab is already removed while its signals to this
  // widget are still connected, so the lookup gives -1 and the window is not touched.
  if (index < 0) return;
  const QString tax_code = window->company();
  const QString name = window->property("company_name").toString();
  tabs->setTabText(index, company_tab_text(tax_code, name));
  tabs->setTabToolTip(index, name.isEmpty() ? tax_code : tax_code + " - " + name);
}

void CompanyTabs::_update_closable() {
  // Has to be called after each change in the number of tabs: with one tab the close buttons
  // disappear, with two both tabs get one.
  tabs->setTabsClosable(tabs->count() > 1);
}

int CompanyTabs::count() const {
  return tabs->count();
}

SearchWindow* CompanyTabs::window_at(int index) const {
  // Null for an index outside the tabs, which close_company relies on.
  return qobject_cast<SearchWindow*>(tabs->widget(index));
}

SearchWindow* CompanyTabs::current_window() const {
  return qobject_cast<SearchWindow*>(tabs->currentWidget());
}

std::vector<SearchWindow*> CompanyTabs::windows() const {
  std::vector<SearchWindow*> all;
  for (int index = 0; index < tabs->count(); ++index) all.push_back(window_at(index));
  return all;
}

int CompanyTabs::_index_of(const SearchWindow* window) const {
  for (int index = 0; index < tabs->count(); ++index) {
    if (tabs->widget(index) == window) return index;
  }
  return -1;
}

void CompanyTabs::_on_add_company_clicked() {
  // A cancelled dialog leaves its manager here and the next click uses it again. A successful
  // sign-in empties the pointer, by the move or the reset below, so the next company gets a
  // manager of its own.
  if (!_spare_session) _spare_session = _sessions.new_session();
  auto* dialog =
      new SignInDialog(*_spare_session, "Thêm công ty", add_company_explanation(), QString(), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, [this, dialog] {
    const QString tax_code = dialog->signed_in_tax_code();
    for (SearchWindow* window : windows()) {
      if (window->company() != tax_code) continue;
      // Already open: its tab is shown, and the new sign-in is dropped with its token.
      tabs->setCurrentWidget(window);
      _spare_session.reset();
      return;
    }
    add_company(std::move(_spare_session), tax_code);
  });
  // open() returns at once, so the dialog lives on the heap and deletes itself on closing. The
  // handler above can still read it, because that deletion is deferred until control is back in
  // the event loop.
  dialog->open();
}

void CompanyTabs::_on_run_many_clicked() {
  QStringList open;
  for (SearchWindow* window : windows()) open << window->company();
  auto* dialog = new CompanyRunDialog(open, save_places, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, [this, dialog] {
    auto* flow = new CompanyRunFlow(_sessions, make_run_company, this);
    // One run at a time: the button stays off until the flow object is destroyed, however the run
    // ended. The button is the context of that connection, so the handler is dropped if the button
    // goes first.
    run_many_button->setEnabled(false);
    connect(flow, &QObject::destroyed, run_many_button,
            [button = run_many_button] { button->setEnabled(true); });
    flow->begin(dialog->chosen_companies(), dialog->choice());
  });
  dialog->open();
}

void CompanyTabs::_on_settings_clicked() {
  SearchWindow* shown = current_window();
  if (!shown) return;
  auto* dialog = new SettingsDialog(shown->controller().company().taxpayers(), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Each tab has its own taxpayers service, so credentials saved through the shown tab are loaded
  // again into all of them.
  connect(dialog, &SettingsDialog::service_credentials_saved, this, [this] {
    for (SearchWindow* window : windows())
      load_saved_service_credentials(window->controller().company().taxpayers(), window);
  });
  connect(dialog, &SettingsDialog::prefetch_toggled, this, [this](bool on) {
    for (SearchWindow* window : windows()) window->controller().prefetcher().set_enabled(on);
  });
  dialog->open();
}

void CompanyTabs::close_company(int index) {
  SearchWindow* window = window_at(index);
  // Turns away an index without a window and the last remaining tab, even when the call does not
  // come from a close button.
  if (!window || tabs->count() <= 1) return;
  SearchController& work = window->controller();
  const std::vector<Job*> running = work.jobs().running();
  // An idle company closes without a question. With several jobs running, the question names only
  // the first, though a yes cancels them all.
  if (!running.empty() &&
      !confirm(this, "Đóng công ty", close_company_question(window->company(), *running.front())))
    return;
  // The window goes at once and says nothing more: a box of a stopped job would open over a
  // tab that is no longer there.
  QObject::disconnect(&work, nullptr, window, nullptr);
  // From here the window is outside the tabs, so windows() no longer lists it and quitting does
  // not ask about its jobs.
  tabs->removeTab(index);
  window->hide();
  _update_closable();
  work.jobs().cancel_all();
  work.prefetcher().stop();
  _finish_close(window);
}

void CompanyTabs::_finish_close(SearchWindow* window) {
  SearchController& work = window->controller();
  // Cancelling only asks the work to stop, so this may still be true right after close_company.
  // The function then waits for either signal and runs again from the top.
  if (work.busy() || work.prefetcher().running()) {
    // The tasks hold the company's manager: it goes once they ended.
    const auto again = [this, guarded = QPointer<SearchWindow>(window)] {
      QMetaObject::invokeMethod(
          this,
          [this, guarded] {
            if (guarded) _finish_close(guarded);
          },
          Qt::QueuedConnection);
    };
    connect(&work.jobs(), &JobSet::busy_changed, this, again);
    connect(&work.prefetcher(), &DetailPrefetcher::running_changed, this, again);
    return;
  }
  // Both are taken out before the delete because the window cannot be asked afterwards. The shared
  // pointer also keeps the session alive until the list has removed it by its address.
  const QString tax_code = window->company();
  const std::shared_ptr<CompanySession> company = work.shared_company();
  delete window;
  _sessions.remove(company.get());
  emit company_closed(tax_code);
}

void CompanyTabs::stop_and_close() {
  // Set before close(), which runs closeEvent directly; the flag makes it skip the questions.
  _stopping = true;
  for (SearchWindow* window : windows()) window->controller().jobs().cancel_all();
  close();
}

void CompanyTabs::closeEvent(QCloseEvent* event) {
  if (!_stopping) {
    // If tabs 2 and 3 of three have jobs, tab 2 is shown and asked about. A no keeps the program
    // open with nothing cancelled; a yes leaves the loop, so tab 3 is not asked about, and both
    // are cancelled below.
    for (SearchWindow* window : windows()) {
      const std::vector<Job*> running = window->controller().jobs().running();
      if (running.empty()) continue;
      tabs->setCurrentWidget(window);
      if (!confirm(this, "Thoát", stop_and_quit_question(*running.front()))) {
        event->ignore();
        return;
      }
      break;
    }
  }
  // As "Hủy": what was fetched stays in the store.
  for (SearchWindow* window : windows()) {
    window->controller().jobs().cancel_all();
    window->_save_view_state();
  }
  // Reached only when the close goes ahead, so a refused quit saves no geometry.
  user_settings()->setValue(_GEOMETRY_KEY, saveGeometry());
  QWidget::closeEvent(event);
}

}  // namespace pharnel
