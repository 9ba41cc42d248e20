#pragma once
// Timers wake late by a fairly steady amount (about 1 ms under load); over 60
// ticks a second that alone would cost several percent of the rate. The
// pacing learns the lateness and asks for that much less.
#include <algorithm>
#include <chrono>

namespace quorv::substrate {

class OversleepCompensation {
 public:
  static constexpr std::chrono::nanoseconds kMaxBias{4'000'000};

  // What to ask the timer for to wake at `wanted`.
  [[nodiscard]] std::chrono::nanoseconds request_for(std::chrono::nanoseconds wanted) const {
    return std::max(wanted - bias_, std::chrono::nanoseconds::zero());
  }

  // One sleep that should have lasted `wanted` and lasted `slept`. A single
  // long stall moves the bias by at most an eighth of the bound.
  void observe(std::chrono::nanoseconds wanted, std::chrono::nanoseconds slept) {
    const auto late = std::clamp(slept - wanted, -kMaxBias, kMaxBias);
    bias_ = std::clamp(bias_ + late / 8, std::chrono::nanoseconds::zero(), kMaxBias);
  }

  [[nodiscard]] std::chrono::nanoseconds bias() const { return bias_; }

 private:
  std::chrono::nanoseconds bias_{0};
};

}  // namespace quorv::substrate
