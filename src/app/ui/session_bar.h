#pragma once
// The bar shown after the portal stopped accepting the session: the way to sign in again,
// then, once signed in, the way to run the failed job again. It follows the company's
// `SessionRecovery`.

#include <QFrame>

class QLabel;
class QPushButton;

namespace pharnel {

class CompanySession;
class SessionRecovery;

class SessionBar : public QFrame {
  Q_OBJECT
 public:
  SessionBar(SessionRecovery& recovery, CompanySession& company, QWidget* parent = nullptr);

 private:
  void _refresh();

  SessionRecovery& _recovery;
  CompanySession& _company;
  QLabel* _label;
  QPushButton* _button;
};

}  // namespace pharnel
