/*
 * Shows the state of a session recovery as a bar with one message and one button. Every `changed`
 * signal makes it read the recovery again and pick one of three looks: hidden, asking for a new
 * sign-in, or offering to run the failed job again. It keeps references to the recovery and the
 * company, so both must outlive it.
 */
#include "app/ui/session_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/workspace/company_session.h"
#include "app/workspace/session_recovery.h"

namespace pharnel {

SessionBar::SessionBar(SessionRecovery& recovery, CompanySession& company, QWidget* parent)
    : QFrame(parent), _recovery(recovery), _company(company) {
  setObjectName("session_bar");
  setFrameShape(QFrame::StyledPanel);
  setStyleSheet("#session_bar { background: #fff4e5; }");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 4, 8, 4);
  _label = new QLabel(this);
  _label->setObjectName("session_bar_label");
  _label->setTextFormat(Qt::PlainText);
  _button = new QPushButton(this);
  _button->setObjectName("session_bar_button");
  row->addWidget(_label, 1);
  row->addWidget(_button);
  hide();
  connect(&recovery, &SessionRecovery::changed, this, &SessionBar::_refresh);
  // One connection serves both button texts: the recovery, not the bar, decides what a click does.
  connect(_button, &QPushButton::clicked, this, [this] { _recovery.retry(); });
}

void SessionBar::_refresh() {
  if (!_recovery.offered()) {
    hide();
    return;
  }
  // `ready` matters only while something is offered, hence the earlier return.
  if (_recovery.ready()) {
    _label->setText("Đã đăng nhập lại MST " + _company.tax_code() + ".");
    _button->setText(_recovery.retry_text());
  } else {
    _label->setText(
        "TCT không còn nhận phiên đăng nhập này. Đăng nhập lại để tiếp tục; "
        "bảng hóa đơn được giữ nguyên.");
    _button->setText("Đăng nhập lại");
  }
  show();
}

}  // namespace pharnel
