#pragma once
// Small widgets shared by the windows: the progress box, the footer and the Sombrix banner.

#include <QDialog>
#include <QMessageBox>
#include <QWidget>
#include <functional>
#include <memory>

class QAbstractItemView;
class QDateEdit;
class QFileDialog;
class QLabel;
class QModelIndex;
class QSettings;
class QProgressBar;
class QPushButton;

namespace pharnel {

// The program's own settings file (QSettings): the few preferences it keeps between runs.
inline const QString PROGRAM_SETTINGS_ORG = "KORLEM";
inline const QString PROGRAM_SETTINGS_APP = "Pharnel";

class ProgressDialog : public QDialog {
  Q_OBJECT
 public:
  ProgressDialog(const QString& title, QWidget* parent = nullptr);

  void set_indeterminate(const QString& message);
  void set_determinate();
  // Shows a "Hủy" button; `cancel` runs once when it is pressed.
  void set_cancellable(std::function<void()> cancel);
  // Says that the work is being stopped and offers "Hủy" no more.
  void show_cancelling();

  QLabel* status_label;
  QProgressBar* progress_bar;
  QLabel* detail_label;
  QLabel* time_left_label;     // how long the work still runs, once it can be told
  QPushButton* cancel_button;  // stops the work; shown for work that can be stopped
  QPushButton* close_button;
};

// A new footer label: company, contacts, version and the Sombrix link.
QLabel* build_branding_footer();

class PromoBanner : public QWidget {
  Q_OBJECT
 public:
  explicit PromoBanner(QWidget* parent = nullptr);

  // Shows the banner unless the user has dismissed it for good.
  void show_promo();

  QLabel* label;

 private:
  void _on_dismiss_clicked();
};

// A modal message box. Its text is shown as plain text, never as markup, because parts of
// it come from the network. Its button reads "Đồng ý".
void show_message_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);

// The user's own settings of this program (the banner, the window, the last folders).
std::unique_ptr<QSettings> user_settings();

// Whether the view cuts off the text of the cell at `index`.
bool _is_cut_off(const QAbstractItemView& view, const QModelIndex& index);
// Shows a cell's whole text on hover when the view cuts it off.
void show_cut_text_on_hover(QAbstractItemView* view);
// A modal question in plain text with the buttons "Có" and "Không"; true for "Có".
bool ask_yes_no(QWidget* parent, const QString& title, const QString& question);

// Gives the standard buttons of a box Vietnamese texts: Qt 6.4 ships no Vietnamese
// translation of its own, so they would read "OK", "Yes", "No".
void _translate_buttons(QMessageBox& box);

// Qt's save dialog with Vietnamese labels, the caption, the suggested name and the one filter;
// the platform's own dialog is used where there is one.
QFileDialog* build_save_dialog(QWidget* parent, const QString& caption, const QString& suggested,
                               const QString& filter);
// The path chosen in that dialog, or empty when cancelled.
QString ask_save_path(QWidget* parent, const QString& caption, const QString& suggested,
                      const QString& filter);

// `widget` with the object name tests and tools find it by.
template <typename W>
W* named(W* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// A date field whose pop-up calendar names months and days in Vietnamese; the shown date
// keeps the display format given.
QDateEdit* build_date_edit(const QDate& date, const QString& display_format, QWidget* parent);

// As show_message_box, with one more button beside OK ("Đóng" here); true when the user
// chose that button.
bool show_message_box_with_choice(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                  const QString& text, const QString& choice);

bool _is_dismissed();
void _set_dismissed();

}  // namespace pharnel
