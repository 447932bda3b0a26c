#pragma once
// Small widgets shared by the windows: the progress box, the footer and the Sombrix banner.

#include <QDialog>
#include <QMessageBox>
#include <QWidget>
#include <memory>

class QAbstractItemView;
class QLabel;
class QModelIndex;
class QSettings;
class QProgressBar;
class QPushButton;

namespace pharnel {

class ProgressDialog : public QDialog {
  Q_OBJECT
 public:
  ProgressDialog(const QString& title, QWidget* parent = nullptr);

  void set_indeterminate(const QString& message);
  void set_determinate();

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
// it come from the network.
void show_message_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);

// The user's own settings of this program (the banner, the window, the last folders).
std::unique_ptr<QSettings> user_settings();

// Whether the view cuts off the text of the cell at `index`.
bool _is_cut_off(const QAbstractItemView& view, const QModelIndex& index);
// Shows a cell's whole text on hover when the view cuts it off.
void show_cut_text_on_hover(QAbstractItemView* view);

bool _is_dismissed();
void _set_dismissed();

}  // namespace pharnel
