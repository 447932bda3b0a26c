/*
 * Builds the small pieces of interface the windows share: the progress box, the footer, a banner
 * that can be dismissed for good, message and save dialogs with Vietnamese texts, and tooltips for
 * cut-off cells. The message boxes set plain text, while the footer and the banner use rich text
 * for their links. The banner's dismissal is kept in the settings file, which is opened anew
 * through user_settings() for each read or write. The modal helpers block until the user answers
 * and return the answer directly.
 */
#include "app/ui/widgets.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>
#include <map>
#include <memory>

#include "app/infrastructure/logger.h"
#include "app/utils/platform.h"
#include "config.h"

namespace pharnel {
namespace {

// The name under which the dismissal is stored; with another name, banners already dismissed would
// appear again.
const QString _DISMISSED_KEY = "sombrix_promo_dismissed";
const std::string _SEPARATOR = "  \u2022  ";

// Gives markup, so the label that shows it must be set to rich text and must open external links
// itself.
QString sombrix_link(const std::string& url) {
  return QString::fromStdString("<a href=\"" + url + "\">" + SOMBRIX_NAME + "</a>");
}

// Shows the whole text of a cut-off cell as the tooltip of the view's viewport.
class _CutTextTips : public QObject {
 public:
  // The view is also the parent, so the filter is deleted with it and _view does not outlive its
  // target.
  explicit _CutTextTips(QAbstractItemView* view) : QObject(view), _view(view) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return QObject::eventFilter(watched, event);
    auto* help = static_cast<QHelpEvent*>(event);
    // The filter sits on the viewport, so the event's position is already in the coordinates
    // indexAt() expects.
    const QModelIndex index = _view->indexAt(help->pos());
    // A cell with a tooltip of its own keeps it.
    if (!index.isValid() || index.data(Qt::ToolTipRole).isValid())
      return QObject::eventFilter(watched, event);
    if (_is_cut_off(*_view, index)) {
      // The cell's rectangle makes Qt hide the tip once the mouse leaves that cell.
      QToolTip::showText(help->globalPos(), index.data(Qt::DisplayRole).toString(), _view->viewport(),
                         _view->visualRect(index));
    } else {
      // Clears a tip still showing from a neighbouring cell when the text here fits.
      QToolTip::hideText();
    }
    // Marks the event as handled, so the view does not go on to process the tooltip itself.
    return true;
  }

 private:
  QAbstractItemView* _view;
};

}  // namespace

// Each call returns a new object owned by the caller. Changes are written out at the latest when
// it is destroyed, so a temporary is enough to store a value.
std::unique_ptr<QSettings> user_settings() {
  auto settings = std::make_unique<QSettings>(PROGRAM_SETTINGS_ORG, PROGRAM_SETTINGS_APP);
  // The file names the client companies (their tax codes): only the user may read it. Qt
  // rewrites it through a new file that takes the permissions of the one it replaces.
  const std::error_code error = make_private_file(QFile::encodeName(settings->fileName()).toStdString());
  // A failure is only logged: the settings are still returned and usable.
  if (error) {
    get_logger("app.ui.widgets").warning("The settings file could not be made private: %s", error.message());
  }
  return settings;
}

bool _is_cut_off(const QAbstractItemView& view, const QModelIndex& index) {
  const QString text = index.data(Qt::DisplayRole).toString();
  if (text.isEmpty()) return false;
  // The item delegate leaves a small margin on each side of the text.
  const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
  // With a frame margin of 2 the margin is 3, so a cell 100 pixels wide has room for 94: a text of
  // 94 fits, one of 95 counts as cut off.
  const int room = view.visualRect(index).width() - 2 * margin;
  return view.fontMetrics().horizontalAdvance(text) > room;
}

// Each call installs one more filter, so call it once per view.
void show_cut_text_on_hover(QAbstractItemView* view) {
  view->viewport()->installEventFilter(new _CutTextTips(view));
}

// Starts with a 0 to 100 bar and with the cancel button and the time left hidden;
// set_cancellable() brings out the button, while the time left is for the caller to show.
ProgressDialog::ProgressDialog(const QString& title, QWidget* parent)
    : QDialog(parent),
      status_label(new QLabel("Đang xử lý...", this)),
      progress_bar(new QProgressBar(this)),
      detail_label(new QLabel(this)),
      time_left_label(new QLabel(this)),
      cancel_button(new QPushButton("Hủy", this)),
      close_button(new QPushButton("Đóng", this)) {
  status_label->setObjectName("status_label");
  progress_bar->setObjectName("progress_bar");
  detail_label->setObjectName("detail_label");
  time_left_label->setObjectName("time_left_label");
  cancel_button->setObjectName("cancel_button");
  close_button->setObjectName("close_button");
  setWindowTitle(title);
  setModal(true);
  setMinimumWidth(360);
  progress_bar->setRange(0, 100);
  time_left_label->hide();
  cancel_button->hide();
  auto* layout = new QVBoxLayout(this);
  // The box grows with a longer text rather than cutting it off; a wrapped label would be
  // sized for a width the box does not have, and lose its last line.
  layout->setSizeConstraint(QLayout::SetMinimumSize);
  const QMargins margins = layout->contentsMargins();
  // The size constraint replaces the box's own minimum width with the layout's, so the bar has to
  // carry the 360 pixels: with side margins of 11 it gets 360 - 22 = 338.
  progress_bar->setMinimumWidth(minimumWidth() - margins.left() - margins.right());
  layout->addWidget(status_label);
  layout->addWidget(progress_bar);
  layout->addWidget(detail_label);
  layout->addWidget(time_left_label);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cancel_button);
  buttons->addWidget(close_button);
  layout->addLayout(buttons);
  // Closing only hides the box; the operation goes on and its outcome still arrives.
  connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
}

void ProgressDialog::set_indeterminate(const QString& message) {
  status_label->setText(message);
  // Qt shows a bar whose minimum and maximum are both 0 as busy, without a percentage;
  // set_determinate() restores the range.
  progress_bar->setRange(0, 0);
}

// Each call adds another connection, so a second call would make one press run both functions.
// Call it once per box.
void ProgressDialog::set_cancellable(std::function<void()> cancel) {
  cancel_button->show();
  connect(cancel_button, &QPushButton::clicked, this, [this, cancel = std::move(cancel)] {
    // Disables the button before `cancel` runs, so a further press cannot call it again.
    show_cancelling();
    cancel();
  });
}

void ProgressDialog::show_cancelling() {
  // The request already on its way may still answer; nothing new is asked for.
  cancel_button->setEnabled(false);
  status_label->setText("Đang hủy...");
  time_left_label->hide();
}

void ProgressDialog::set_determinate() {
  progress_bar->setRange(0, 100);
}

// The label has no parent; the caller takes it over, usually by adding it to a layout.
QLabel* build_branding_footer() {
  const std::string text = "© " + COMPANY_NAME + _SEPARATOR + COMPANY_WEBSITE + _SEPARATOR + COMPANY_EMAIL +
                           _SEPARATOR + COMPANY_PHONE + _SEPARATOR + "v" + APP_VERSION + "<br>Khám phá ";
  auto* footer = new QLabel(QString::fromStdString(text) + sombrix_link(SOMBRIX_URL_FOOTER) +
                            " — nền tảng quản trị công ty kế toán");
  footer->setTextFormat(Qt::RichText);
  footer->setOpenExternalLinks(true);
  footer->setWordWrap(true);
  footer->setAlignment(Qt::AlignCenter);
  footer->setStyleSheet("color: #78909C; font-size: 11px; padding-top: 6px;");
  // Support asks for the log; the footer says where it is without changing its line.
  footer->setToolTip("Nhật ký hoạt động của chương trình: " + QString::fromStdString(absolute_log_file()));
  return footer;
}

// The banner is built hidden and waits for show_promo(). A dismissal from an earlier run is read
// here to decide whether its room is kept.
PromoBanner::PromoBanner(QWidget* parent) : QWidget(parent), label(new QLabel(this)) {
  label->setObjectName("promo_label");
  setStyleSheet("background-color: #E8F5E9; border-radius: 4px;");
  label->setTextFormat(Qt::RichText);
  label->setText("💡 Công ty kế toán bạn đang quản lý khách hàng/công nợ bằng Excel? Thử " +
                 sombrix_link(SOMBRIX_URL_EXPORT_BANNER) + " — nền tảng quản trị công ty kế toán toàn diện.");
  label->setOpenExternalLinks(true);
  label->setWordWrap(false);
  label->setStyleSheet("color: #1B5E20; font-size: 12px;");
  auto* dismiss = new QPushButton("✕ Không hiện lại", this);
  dismiss->setObjectName("dismiss_button");
  dismiss->setFlat(true);
  dismiss->setStyleSheet("color: #78909C; font-size: 11px;");
  connect(dismiss, &QPushButton::clicked, this, &PromoBanner::_on_dismiss_clicked);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 6, 10, 6);
  layout->addWidget(label);
  layout->addStretch();
  layout->addWidget(dismiss);
  // Its room is kept while it may still appear, so that nothing below moves when it does.
  QSizePolicy policy = sizePolicy();
  policy.setRetainSizeWhenHidden(!_is_dismissed());
  setSizePolicy(policy);
  hide();
}

// Reads the setting again on each call, so a dismissal made through another banner since this one
// was built counts too.
void PromoBanner::show_promo() {
  if (!_is_dismissed()) show();
}

void PromoBanner::_on_dismiss_clicked() {
  _set_dismissed();
  QSizePolicy policy = sizePolicy();
  // Gives up the room kept for the hidden banner, as it will not be shown again.
  policy.setRetainSizeWhenHidden(false);
  setSizePolicy(policy);
  hide();
}

// Works on the buttons the box already has, so add them first. A custom button maps to NoButton,
// which is not in the table, and keeps its text.
void _translate_buttons(QMessageBox& box) {
  static const std::map<QMessageBox::StandardButton, QString> texts{
      {QMessageBox::Ok, "Đồng ý"},  {QMessageBox::Yes, "Có"},     {QMessageBox::No, "Không"},
      {QMessageBox::Cancel, "Hủy"}, {QMessageBox::Close, "Đóng"}, {QMessageBox::Retry, "Thử lại"}};
  for (QAbstractButton* button : box.buttons()) {
    const auto text = texts.find(box.standardButton(button));
    if (text != texts.end()) button->setText(text->second);
  }
}

void show_message_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  _translate_buttons(box);
  box.exec();
}

bool ask_yes_no(QWidget* parent, const QString& title, const QString& question) {
  QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No, parent);
  box.setTextFormat(Qt::PlainText);
  _translate_buttons(box);
  box.exec();
  // Anything but a press of "Có" counts as no, including closing the box with Esc.
  return box.clickedButton() == box.button(QMessageBox::Yes);
}

QFileDialog* build_save_dialog(QWidget* parent, const QString& caption, const QString& suggested,
                               const QString& filter) {
  auto* dialog = new QFileDialog(parent, caption);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(filter);
  // The program never replaces a file (it writes the next free name), so Qt's own English
  // "replace?" question would ask about something that does not happen.
  dialog->setOption(QFileDialog::DontConfirmOverwrite);
  dialog->selectFile(suggested);
  dialog->setLabelText(QFileDialog::LookIn, "Thư mục:");
  dialog->setLabelText(QFileDialog::FileName, "Tên tệp:");
  dialog->setLabelText(QFileDialog::FileType, "Loại tệp:");
  dialog->setLabelText(QFileDialog::Accept, "Lưu");
  dialog->setLabelText(QFileDialog::Reject, "Hủy");
  return dialog;
}

QString ask_save_path(QWidget* parent, const QString& caption, const QString& suggested,
                      const QString& filter) {
  // The pointer deletes the dialog on return even though it has a parent; otherwise each save
  // would leave a dialog behind until the parent goes.
  std::unique_ptr<QFileDialog> dialog(build_save_dialog(parent, caption, suggested, filter));
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
  return dialog->selectedFiles().front();
}

QDateEdit* build_date_edit(const QDate& date, const QString& display_format, QWidget* parent) {
  auto* edit = new QDateEdit(date, parent);
  edit->setCalendarPopup(true);
  edit->setDisplayFormat(display_format);
  const QLocale vietnamese(QLocale::Vietnamese, QLocale::Vietnam);
  edit->setLocale(vietnamese);
  // Qt returns no calendar widget until the pop-up is on and the format has a date part, so this
  // must follow both settings above. The calendar is given the locale separately from the field.
  edit->calendarWidget()->setLocale(vietnamese);
  return edit;
}

bool show_message_box_with_choice(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                  const QString& text, const QString& choice) {
  QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
  box.setTextFormat(Qt::PlainText);
  QPushButton* chosen = box.addButton(choice, QMessageBox::AcceptRole);
  chosen->setObjectName("message_box_choice_button");
  box.addButton("Đóng", QMessageBox::RejectRole);
  // Enter picks the offered choice, while Esc falls to "Đóng", the reject button, and gives false.
  box.setDefaultButton(chosen);
  box.exec();
  return box.clickedButton() == chosen;
}

bool _is_dismissed() {
  // A missing entry reads as false, so the banner may show until the user dismisses it.
  return user_settings()->value(_DISMISSED_KEY, false).toBool();
}

void _set_dismissed() {
  user_settings()->setValue(_DISMISSED_KEY, true);
}

}  // namespace pharnel
