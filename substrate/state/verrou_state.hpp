#pragma once
// The exceptions lock's state in the loop: its mesh nodes, the jobs waiting
// for the lock worker, and the wait that wrong passwords opened.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>

#include "state/verrou_record.hpp"
#include "state/verrou_worker.hpp"
#include "sys/pbkdf2.hpp"

namespace quorv::substrate {

struct VerrouState {
  std::optional<std::uint32_t> node;          // mirrors the record in force
  std::optional<std::uint32_t> refused_node;  // excited at every wrong password
  std::deque<state::LockJob> jobs;            // waiting; the one worked on is not counted
  std::shared_ptr<state::OutcomeMailbox> worker;
  std::uint32_t failures = 0;  // wrong passwords in a row
  std::uint64_t locked_until_ms = 0;
  std::uint64_t issues = 0;
  std::string_view derniere;
  std::uint32_t iterations = state::kVerrouIterations;
  state::RandomBytes random = sys::random_bytes;
};

}  // namespace quorv::substrate
