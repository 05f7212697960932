// SPDX-License-Identifier: GPL-3.0-or-later
#include "tasks/TaskLoop.h"

#include <vector>

namespace quellmar {

TaskLoop::~TaskLoop() = default;

void TaskLoop::adopt(std::coroutine_handle<> root) {
  roots_.insert(root.address());
}

void TaskLoop::release(std::coroutine_handle<> root) {
  roots_.erase(root.address());
}

void TaskLoop::destroyRemainingTasks() {
  // Destroying a frame can release other roots (never adopt new ones), so work on a copy.
  std::vector<void*> roots(roots_.begin(), roots_.end());
  roots_.clear();
  for (void* address : roots) {
    std::coroutine_handle<>::from_address(address).destroy();
  }
}

}  // namespace quellmar
