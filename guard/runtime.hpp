#pragma once
#include <filesystem>
#include <memory>

#include "canal/shared_state.hpp"
#include "canal/substrate_start.hpp"
#include "sys/handle.hpp"

namespace quorv::guard {

struct RuntimeStart {
  enum class Outcome { Started, AlreadyRunning };
  Outcome outcome = Outcome::Started;
  // The heartbeat marker, which the service removes after a clean stop.
  std::shared_ptr<const std::filesystem::path> marker_path;
};

// Turns this process into the running guard: single instance, hardening,
// heartbeat marker, shared state, pipe squat check, then the channel and
// substrate threads. When another guard already runs it prints so and returns
// AlreadyRunning without touching the marker, the pipe or any state; the
// caller decides how to end (console mode exits 0, the service reports itself
// stopped). A thread that cannot start ends the process with its message.
RuntimeStart start_runtime(bool service_mode);

// The runtime start up to the threads, apart so tests can look at what the
// threads would receive.
struct PreparedRuntime {
  RuntimeStart result;
  sys::Handle single_instance;  // the mutex; start_runtime keeps it open for ever
  std::shared_ptr<canal::SharedState> shared;
  std::shared_ptr<canal::ChannelStatus> status;
  canal::SubstrateStart start;
};
PreparedRuntime prepare_runtime(bool service_mode);

}  // namespace quorv::guard
