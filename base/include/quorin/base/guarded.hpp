#pragma once
// A value behind a mutex that becomes poisoned when an exception unwinds through a holder of the
// lock. A poisoned Guarded stays poisoned for the rest of the process; lock() then fails and
// releases the mutex at once, so callers can answer with their own "lock poisoned" text.
#include <exception>
#include <expected>
#include <mutex>
#include <utility>

namespace quorin::base {

struct Poisoned {};

template <class T>
class Guarded {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)),
          uncaught_(other.uncaught_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > uncaught_) owner_->poisoned_ = true;
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Guard(Guarded& owner)
        : owner_(&owner), lock_(owner.mutex_), uncaught_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int uncaught_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  std::expected<Guard, Poisoned> lock() {
    Guard guard(*this);
    if (poisoned_) return std::unexpected(Poisoned{});
    return guard;
  }

  bool is_poisoned() const {
    std::lock_guard<std::mutex> l(mutex_);
    return poisoned_;
  }

  // Test hook: marks the lock poisoned as if a holder had unwound.
  void poison_for_test() {
    std::lock_guard<std::mutex> l(mutex_);
    poisoned_ = true;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace quorin::base
