#pragma once
// A stop request for one piece of long work: set on the GUI thread when the user cancels,
// read on the background loop wherever the work is about to ask the network again.

#include <atomic>
#include <memory>

namespace pharnel {

class CancelToken {
 public:
  // A token that can be cancelled; a default-made one never is.
  static CancelToken make();
  CancelToken() = default;

  // A token cancelled with this one, that can also be cancelled on its own: a part of the
  // work can stop for its own reason without stopping the whole.
  CancelToken child() const;

  void cancel() const;
  bool cancelled() const;
  // Throws CancelledError once the work was cancelled.
  void throw_if_cancelled() const;

 private:
  std::shared_ptr<std::atomic<bool>> _flag;
  std::shared_ptr<const CancelToken> _parent;
};

}  // namespace pharnel
