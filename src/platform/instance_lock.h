// The single-instance lock: an exclusive lock named "Search_Kestrovan" per user
// and logon, released by the system when the process ends. On Windows it is
// the named mutex in the local namespace of the user's logon, created
// initially owned; on POSIX systems a lock on a private file.
#pragma once

#include <memory>
#include <string>

namespace qv {

class InstanceLock {
 public:
  // Takes the lock; Held() is false when another copy holds it or it could
  // not be taken.
  explicit InstanceLock(const std::string& name = "Search_Kestrovan");
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  bool Held() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv
