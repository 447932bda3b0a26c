#pragma once
// "Chạy cho nhiều công ty": the dialog that chooses the companies, the period, the types and
// what to produce; the flow that signs the companies in one after another up front, shows the
// run's progress, asks for a sign-in when a session expires (with a sound, since the user may
// be away), and ends with the summary table.

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <memory>

#include "app/ui/save_places.h"
#include "app/workspace/company_run.h"
#include "app/workspace/company_sessions.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace pharnel {

class CompanyRunDialog : public QDialog {
  Q_OBJECT
 public:
  // Offers the recent tax codes and `open` (the companies of the tabs), all ticked.
  CompanyRunDialog(const QStringList& open, std::shared_ptr<SavePlaces> places, QWidget* parent = nullptr);

  // The companies ticked, in the list's order.
  QStringList chosen_companies() const;
  CompanyRunChoice choice() const;

  QListWidget* company_list;
  QLineEdit* add_company_input;
  QDateEdit* from_date_edit;
  QDateEdit* to_date_edit;
  QCheckBox* purchase_check;
  QCheckBox* sold_check;
  QCheckBox* list_check;
  QCheckBox* detail_check;
  QCheckBox* check_check;
  QCheckBox* pdf_check;
  QLineEdit* folder_input;
  QPushButton* folder_button;
  QLabel* problem_label;
  QPushButton* start_button;

  void accept() override;

 private:
  void _add_typed_company();
  std::shared_ptr<SavePlaces> _places;
};

// The run's progress box: company, step, time left, "Hủy".
class CompanyRunProgressDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CompanyRunProgressDialog(CompanyRun& run, QWidget* parent = nullptr);

  QLabel* company_label;
  QLabel* step_label;
  QLabel* time_label;
  QProgressBar* progress_bar;
  QPushButton* cancel_button;

  void reject() override;

 private:
  CompanyRun& _run;
};

// The end summary: company, invoices, files written, skipped, failed.
class CompanyRunSummary : public QDialog {
  Q_OBJECT
 public:
  CompanyRunSummary(const std::vector<CompanyRunOutcome>& outcomes, const QString& folder,
                    QWidget* parent = nullptr);
  QTableWidget* table;
  QPushButton* open_folder_button;
};

// The whole flow from the chosen companies to the summary. Deletes itself at the end.
class CompanyRunFlow : public QObject {
  Q_OBJECT
 public:
  CompanyRunFlow(CompanySessions& sessions, CompanyRun::CompanyFactory make_company, QWidget* window);

  // Signs in `companies` one after another (each dialog with its kept or typed password),
  // then runs `choice`.
  void begin(const QStringList& companies, const CompanyRunChoice& choice);

  CompanyRun* run() const { return _run; }
  CompanyRunProgressDialog* progress_dialog() const { return _progress; }

 signals:
  void finished(const std::vector<CompanyRunOutcome>& outcomes);

 private:
  void _sign_in_next();
  void _start();
  void _sign_in_again(const QString& tax_code, SessionManager& manager);

  CompanySessions& _sessions;
  QWidget* _window;
  CompanyRun* _run = nullptr;
  QStringList _to_sign_in;
  std::unique_ptr<SessionManager> _signing_in;
  // Managers of cancelled sign-ins: a task of their dialog may still hold them.
  std::vector<std::unique_ptr<SessionManager>> _spares;
  CompanyRun::CompanyFactory _make_company;
  QPointer<CompanyRunProgressDialog> _progress;
};

}  // namespace pharnel
