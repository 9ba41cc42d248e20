#pragma once
// An owning Windows handle that crosses module borders without <windows.h>.
#include <utility>

namespace quorv::sys {

class Handle {
 public:
  Handle() = default;
  explicit Handle(void* raw) : raw_(raw) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.raw_, nullptr));
    return *this;
  }
  ~Handle() { reset(); }

  // Both null and INVALID_HANDLE_VALUE mean "no handle".
  [[nodiscard]] bool valid() const { return raw_ != nullptr && raw_ != reinterpret_cast<void*>(-1); }
  explicit operator bool() const { return valid(); }
  [[nodiscard]] void* get() const { return raw_; }
  [[nodiscard]] void* release() { return std::exchange(raw_, nullptr); }
  void reset(void* raw = nullptr);

 private:
  void* raw_ = nullptr;
};

}  // namespace quorv::sys
