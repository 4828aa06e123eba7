// The lock is the named mutex, created initially owned. Any error at all, not
// only ERROR_ALREADY_EXISTS, keeps this copy out. The system releases the
// mutex when the process ends however it ends.
#include "platform/instance_lock.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace qv {

struct InstanceLock::Impl {
  win::UniqueHandle mutex;
  bool held = false;
};

InstanceLock::InstanceLock(const std::string& name) : impl_(std::make_unique<Impl>()) {
  ::SetLastError(ERROR_SUCCESS);
  impl_->mutex.reset(::CreateMutexW(nullptr, TRUE, win::Widen(name).c_str()));
  impl_->held = impl_->mutex != nullptr && ::GetLastError() == ERROR_SUCCESS;
}

InstanceLock::~InstanceLock() {
  if (impl_->held) ::ReleaseMutex(impl_->mutex.get());
}

bool InstanceLock::Held() const {
  return impl_->held;
}

}  // namespace qv
