// GCC instruments with -fsanitize-coverage=trace-pc, whose callback libFuzzer
// no longer reads; this one folds each calling address into the extra counters
// libFuzzer does read. Built without instrumentation.
#include <cstdint>

namespace {

constexpr std::uintptr_t kCounters = 1 << 16;
__attribute__((section("__libfuzzer_extra_counters"), used)) std::uint8_t counters[kCounters];

}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  std::uint8_t& counter = counters[(pc ^ (pc >> 16)) & (kCounters - 1)];
  counter = static_cast<std::uint8_t>(counter + 1);
}
