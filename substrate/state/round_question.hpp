#pragma once
// What the round asks the user, and the file burst waiting to become a question.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canal/inbox_event.hpp"

namespace quorv::substrate {

struct Question {
  std::string name;  // the program's name
  std::string detail;
  std::optional<std::string> exe;
  std::string_view reason;  // static catalogue key, "ask.distress", "ask.encryption_burst" ...
  // None once the process asked about ended: the question acts on no process.
  std::optional<std::uint32_t> pid;
  // The creation time of the process the question is about, as the guard
  // knew it when it asked (0: not known); none: as the latest reading of the
  // process table knows the pid, for a question asked from that reading.
  std::optional<std::uint64_t> created;
  bool operator==(const Question&) const = default;
};

// Left by the file-burst judgement; taken when hyp.rancon resonates.
struct BurstQuestion {
  std::string name;
  std::vector<canal::TraceStep> trace;
  std::optional<std::string> exe;
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint32_t pid = 0;
  std::uint64_t corroborations = 0;  // the facts of loss its judgement laid
  std::uint32_t rounds_left = 0;     // the rounds its sweep's record has left
  std::uint32_t rounds_waited = 0;   // the rounds it has waited for hyp.rancon
  bool user_away = false;            // the user was away when its sweep was judged
  bool process_ended = false;        // asked by name, about no process
  bool listed = true;                // its process's entry in the reported sweeps is its own
};

}  // namespace quorv::substrate
