// The single-instance lock: the named mutex "Search_Kestrovan" in the local
// namespace of the user's logon, created initially owned. Held() is false
// when another copy holds it or it could not be created.
#pragma once

#include <string>

#include "platform/windows/wide_text.h"

namespace qv::win {

class InstanceLock {
 public:
  explicit InstanceLock(const std::wstring& name = L"Search_Kestrovan");
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  bool Held() const { return held_; }

 private:
  UniqueHandle mutex_;
  bool held_ = false;
};

}  // namespace qv::win
