// The state inventory over states the loop makes: an item that waits (a
// sweep or a decoy question for its program's signer, a concluded sweep's
// question for hyp.rancon, a newcomer's flow for its signer) is counted once,
// while its process runs, once the process ended, and once its pid names
// another process.
#include <string>
#include <string_view>

#include "substrate/ransom_road.hpp"
#include "substrate/state/state_inventory.hpp"

namespace quorv::substrate {
namespace {

constexpr std::uint32_t kPid = 4040;

enum class Waits { sweep, sweep_question, decoy_question, flow };
enum class Process { running, ended, pid_given_again };

const char* waits_name(Waits waits) {
  switch (waits) {
    case Waits::sweep: return "a sweep waiting for its signer";
    case Waits::sweep_question: return "a sweep's question waiting for hyp.rancon";
    case Waits::decoy_question: return "a decoy question waiting for its signer";
    case Waits::flow: return "a newcomer's flow waiting for its signer";
  }
  return "";
}

class Loop final : public testing::RansomRoad {
 public:
  void TestBody() override {}

  // The inventory row that counts the waiting item, once the loop made it.
  std::uint64_t counted(Waits waits, Process process) {
    system->local.idle_ms = 1000;  // the user works: a sweep's question is not raised
    system->rows.push_back(row(4, "System", std::nullopt));
    EXPECT_TRUE(tick_until([&] { return s.state.tables.pids_connus.contains(4); }));
    system->publisher_still_reading = waits != Waits::sweep_question;
    run_program(kPid, "attend.exe");
    EXPECT_TRUE(tick_until([&] { return s.state.tables.pids_connus.contains(kPid); }));
    switch (waits) {
      case Waits::sweep:
      case Waits::sweep_question: encrypt(kPid, 120); break;
      case Waits::decoy_question: EXPECT_TRUE(trace->try_send(organs::WatchedFileTouched{kPid, 0})); break;
      case Waits::flow: EXPECT_TRUE(trace->try_send(organs::Connection{kPid, 443, {203, 0, 113}})); break;
    }
    EXPECT_TRUE(tick_until([&] { return waiting(waits); }));
    if (process != Process::running) {
      std::erase_if(system->rows, [](const organs::ProcessTableEntry& r) { return r.pid == kPid; });
      platform.running[kPid].alive = false;
    }
    if (process == Process::pid_given_again) {
      organs::ProcessTableEntry taker = row(kPid, "svchost.exe");
      taker.created = 2;
      system->rows.push_back(taker);
    }
    const std::uint64_t round = s.state.tables.signatures.round;
    EXPECT_TRUE(tick_until([&] { return s.state.tables.signatures.round > round + 1; }));
    EXPECT_TRUE(waiting(waits)) << "still waiting";
    EXPECT_EQ(s.state.tables.processus_sysinfo.contains(kPid), process != Process::ended);
    for (const auto& [name, count] : state_inventory(s.state))
      if (name == row_of(waits)) return count;
    ADD_FAILURE() << "no row " << row_of(waits);
    return 0;
  }

 private:
  static std::string_view row_of(Waits waits) {
    switch (waits) {
      case Waits::sweep:
      case Waits::sweep_question: return "rafales_dites";
      case Waits::decoy_question: return "sondes_dites";
      case Waits::flow: return "flux_recents";
    }
    return "";
  }
  bool waiting(Waits waits) const {
    const StateTables& t = s.state.tables;
    switch (waits) {
      case Waits::sweep: return t.rafales_en_attente.size() == 1;
      case Waits::sweep_question: return s.state.round.pending_bursts.size() == 1;
      case Waits::decoy_question: return t.questions_leurre.size() == 1;
      case Waits::flow: return t.flux_en_attente.size() == 1;
    }
    return false;
  }
};

TEST(WaitingInventory, EachWaitingItemIsCountedOnce) {
  for (const Waits waits : {Waits::sweep, Waits::sweep_question, Waits::decoy_question, Waits::flow})
    for (const Process process : {Process::running, Process::ended, Process::pid_given_again}) {
      SCOPED_TRACE(::testing::Message() << waits_name(waits) << ", process " << static_cast<int>(process));
      EXPECT_EQ(Loop().counted(waits, process), 1u);
    }
}

}  // namespace
}  // namespace quorv::substrate
