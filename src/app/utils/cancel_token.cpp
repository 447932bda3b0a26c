/*
 * Copies of a token share one atomic flag, and a child also asks its parent, so cancelling passes
 * down to children but never up.
 */
#include "app/utils/cancel_token.h"

#include "app/utils/errors.h"

namespace pharnel {

CancelToken CancelToken::make() {
  CancelToken token;
  token._flag = std::make_shared<std::atomic<bool>>(false);
  return token;
}

CancelToken CancelToken::child() const {
  CancelToken token = make();
  token._parent = std::make_shared<const CancelToken>(*this);
  return token;
}

void CancelToken::cancel() const {
  // A default-made token has no flag, so cancelling it does nothing.
  if (_flag) _flag->store(true);
}

bool CancelToken::cancelled() const {
  return (_flag && _flag->load()) || (_parent && _parent->cancelled());
}

void CancelToken::throw_if_cancelled() const {
  if (cancelled()) throw CancelledError("Đã hủy.");
}

}  // namespace pharnel
