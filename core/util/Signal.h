// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quellmar {

// Disconnects on destruction. Keep it as long as the slot should be called.
class Connection {
 public:
  Connection() = default;
  explicit Connection(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
  Connection(Connection&& other) noexcept : disconnect_(std::exchange(other.disconnect_, {})) {}
  Connection& operator=(Connection&& other) noexcept {
    if (this != &other) {
      disconnect();
      disconnect_ = std::exchange(other.disconnect_, {});
    }
    return *this;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { disconnect(); }

  void disconnect() {
    if (auto fn = std::exchange(disconnect_, {})) {
      fn();
    }
  }

 private:
  std::function<void()> disconnect_;
};

// A small typed change notification for the core's observable objects. Single-threaded: slots run
// synchronously on the thread that emits, in the order they were connected. A slot may connect or
// disconnect others (or itself) while being called; the signal may even be destroyed by a slot.
template <typename... Args>
class Signal {
  struct Slot {
    std::function<void(Args...)> fn;
    bool connected = true;
  };
  using Slots = std::vector<std::shared_ptr<Slot>>;

 public:
  Signal() : slots_(std::make_shared<Slots>()) {}
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  [[nodiscard]] Connection connect(std::function<void(Args...)> fn) {
    auto slot = std::make_shared<Slot>(Slot{std::move(fn), true});
    slots_->push_back(slot);
    std::weak_ptr<Slots> weakSlots = slots_;
    std::weak_ptr<Slot> weakSlot = slot;
    return Connection([weakSlots, weakSlot] {
      auto slot = weakSlot.lock();
      if (!slot) {
        return;
      }
      slot->connected = false;
      if (auto slots = weakSlots.lock()) {
        std::erase(*slots, slot);
      }
    });
  }

  void emit(const Args&... args) const {
    // Copy first: slots may change the list, or destroy the signal's owner.
    auto snapshot = *slots_;
    for (const auto& slot : snapshot) {
      if (slot->connected) {
        slot->fn(args...);
      }
    }
  }

  std::size_t connectionCount() const { return slots_->size(); }

 private:
  std::shared_ptr<Slots> slots_;
};

}  // namespace quellmar
