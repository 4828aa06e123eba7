#include "win32/instance_lock.h"

namespace qv::win {

InstanceLock::InstanceLock(const std::wstring& name) {
  ::SetLastError(ERROR_SUCCESS);
  mutex_.reset(::CreateMutexW(nullptr, TRUE, name.c_str()));
  // Any error at all, not only ERROR_ALREADY_EXISTS, keeps this copy out.
  held_ = mutex_ != nullptr && ::GetLastError() == ERROR_SUCCESS;
}

InstanceLock::~InstanceLock() {
  if (held_) ::ReleaseMutex(mutex_.get());
}

}  // namespace qv::win
