// Tries the single-instance lock the way a second copy of the program would.
// Exit code 0: the lock was taken; 3: it was not. The process then ends
// without running any destructor, so the system has to release the lock.
#include <unistd.h>

#include "platform/instance_lock.h"

int main() {
  const qv::InstanceLock lock;
  ::_exit(lock.Held() ? 0 : 3);
}
