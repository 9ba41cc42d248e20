// One round of the substrate on a synthetic workstation: the paced organs all
// pulse, the perception frame runs, the hypotheses are judged; the process
// table of 300 processes turned into views and clues; and the perception pass
// over a busy workstation of 300 to 10,000 processes, beside the copy of its
// process table alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "organs/process_clues.hpp"
#include "organs/process_view.hpp"
#include "perception/fake_perception.hpp"
#include "substrate/round.hpp"
#include "substrate/state/fixed_assemblies.hpp"

namespace {

using namespace quorv;

// Both counters grow from the one field t, so the order of calls decides the figures. From zero, a
// first processor_times() sets t to 1000 and returns 500, 1000 and 333; a network_interfaces()
// after it sets t to 5096.
struct QuietFigures : organs::SystemFigures {
  std::uint64_t t = 0;
  std::optional<organs::ProcessorTimes> processor_times() override {
    t += 1000;
    return organs::ProcessorTimes{t / 2, t, t / 3};
  }
  std::optional<organs::MemoryStatus> memory() override {
    return organs::MemoryStatus{16ull << 30, 9ull << 30, 20ull << 30, 8ull << 30};
  }
  std::uint64_t tick_count_ms() override { return 123456789; }
  std::vector<organs::InterfaceCounters> network_interfaces() override {
    t += 4096;
    // The third interface stays at zero, so a pass always meets one that carries no traffic beside
    // two whose counters climb.
    return {{1, t * 10, t}, {2, t, t / 2}, {3, 0, 0}};
  }
};

// Builds the same rows for the same count, so runs stay comparable. Ten rows in a row share a
// parent through integer division: rows 0 to 9 have parent 4, rows 10 to 19 have parent 5. Pids
// start at 1000, so with 300 or 3,000 rows no parent is itself in the table; with 10,000, rows
// 9960 to 9969 have row 0 as parent.
std::vector<organs::ProcessTableEntry> workstation(std::size_t count) {
  static const char* const lines[] = {
      "\"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe\" --type=renderer --lang=fr --field-trial-handle=1",
      "C:\\Windows\\System32\\svchost.exe -k netsvcs -p -s Schedule",
      "\"C:\\Users\\u\\AppData\\Local\\Programs\\Microsoft VS Code\\Code.exe\" --type=utility --service-sandbox-type=x",
      "powershell.exe -NoProfile -ExecutionPolicy Bypass -File C:\\scripts\\backup.ps1",
  };
  std::vector<organs::ProcessTableEntry> rows;
  for (std::size_t i = 0; i < count; ++i) {
    organs::ProcessTableEntry row;
    row.name = "process" + std::to_string(i) + ".exe";
    // Uses the name set just above, so each path is as unique as its row number.
    row.exe = "C:\\Program Files\\Vendor\\" + row.name;
    row.parent = static_cast<std::uint32_t>(4 + i / 10);
    row.memory = 50'000'000 + i * 1000;
    row.pid = static_cast<std::uint32_t>(1000 + 4 * i);
    row.created = 1000 + i;
    row.cpu_percent = static_cast<float>(i % 7);
    // The command line follows the row number alone and need not match the name or path of its
    // row.
    row.command_line = lines[i % 4];
    rows.push_back(std::move(row));
  }
  return rows;
}

// Keeps a reference to the rows, which must outlive the table and stay unchanged while it is read.
// It runs through them once and has no rewind.
class VectorTable : public organs::ProcessTable {
 public:
  explicit VectorTable(const std::vector<organs::ProcessTableEntry>& rows) : rows_(rows) {}
  std::optional<organs::ProcessTableEntry> next() override {
    if (at_ == rows_.size()) return std::nullopt;
    // Returns a copy, strings included, so the timed loop also pays for copying each row.
    return rows_[at_++];
  }

 private:
  const std::vector<organs::ProcessTableEntry>& rows_;
  std::size_t at_ = 0;
};

void BM_RoundEveryOrganPulsing(benchmark::State& bench) {
  substrate::Mesh mesh = substrate::create_mesh();
  substrate::SubstrateState state;
  // At 2 pulses a second one falls due every 0.5 s, and at 4 every 0.25 s; the 0.6 given to each
  // round below exceeds both.
  state.organs[0].pulse_hz = 2;
  state.organs[1].pulse_hz = 4;
  state.organs[2].pulse_hz = 2;
  // Must come before the linking loop, which dereferences the hypotheses.
  substrate::build_fixed_assemblies(state, mesh);
  state.round.figures = std::make_shared<QuietFigures>();
  state.round.trace_channel = std::make_shared<organs::TraceChannel>();
  // Spreads 200 clues over five hypotheses, 40 each. As 5 is odd, each hypothesis gets 20 clues of
  // either label.
  for (int i = 0; i < 200; ++i) {
    const auto clue = substrate::create_node(mesh, "indice", i % 2 ? "processus" : "reseau").index;
    substrate::link_nodes(mesh, clue, *state.hypotheses[i % 5], substrate::LinkKind::corroboration, 0.5f);
  }
  // Runs on across rounds, so the file events share one path but carry a new pid each time.
  std::uint32_t pid = 0;
  for (auto _ : bench) {
    // The channel is filled again before every round, inside the timing, so these 64 sends are
    // part of the figure.
    for (int i = 0; i < 64; ++i) state.round.trace_channel->try_send(organs::FileEvent{"\\users\\u\\a.docx", ++pid});
    ++mesh.tick;
    substrate::run_round(state, mesh, 0.6f);  // every organ owes a pulse
    benchmark::DoNotOptimize(state.round_events.data());
  }
}
BENCHMARK(BM_RoundEveryOrganPulsing)->Unit(benchmark::kMicrosecond);

void BM_RoundWithoutPulse(benchmark::State& bench) {
  substrate::Mesh mesh = substrate::create_mesh();
  substrate::SubstrateState state;
  substrate::build_fixed_assemblies(state, mesh);
  for (auto _ : bench) {
    ++mesh.tick;
    // Zero elapsed time means no pulse falls due, which leaves the round's fixed cost. This state
    // also gets no figures source and no trace channel.
    substrate::run_round(state, mesh, 0.0f);
    benchmark::DoNotOptimize(state.round_events.data());
  }
}
BENCHMARK(BM_RoundWithoutPulse)->Unit(benchmark::kMicrosecond);

void BM_WorkstationViewsAndClues(benchmark::State& bench) {
  const std::vector<organs::ProcessTableEntry> rows = workstation(static_cast<std::size_t>(bench.range(0)));
  const organs::PresenceRecord presence{.idle_ms = 300000};
  for (auto _ : bench) {
    // A table is spent after one pass, so each iteration needs its own; the rows themselves are
    // built once, outside the timing.
    VectorTable table(rows);
    float total = 0.0f;
    while (auto view = organs::next_process_view(table, 8)) {
      const organs::ProcessClueResult result = organs::process_clues(
          {.parent_name = "explorer.exe", .name = view->name, .pid = view->pid, .elevation = 0, .flags = view->flags},
          presence);
      // Summing the scores gives every result a use, so the compiler cannot drop the calls.
      total += result.score;
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_WorkstationViewsAndClues)->Arg(300)->Unit(benchmark::kMicrosecond);

// A workstation whose programs are all running since the last round, with a
// vault and every signer already checked: a fifth of them Microsoft's own
// from the system folder.
struct SteadyWorkstation {
  substrate::PerceptionFixture f;

  explicit SteadyWorkstation(std::size_t count) {
    f.state.vault.emplace();
    f.state.vault->install_key.fill(7);
    f.state.vault->baseline.sessions = 3;
    f.system->rows = workstation(count);
    // Rows 0, 5, 10 and so on move to the system folder, 60 of 300. This must precede the cache
    // loop, which uses the path both as key and to choose the signer.
    for (std::size_t i = 0; i < count; i += 5)
      f.system->rows[i].exe = "C:\\Windows\\System32\\" + f.system->rows[i].name;
    // Read in the first round, the one that meets every process.
    for (const organs::ProcessTableEntry& row : f.system->rows)
      f.state.tables.signatures.cache[*row.exe] = {
          .identity = organs::FileIdentity{1, 1, 1},
          .digest = sys::sha256(*row.exe),
          .signer = row.exe->starts_with("C:\\Windows") ? "Microsoft Windows" : "Vendor Ltd",
          .read_in = 1};
    f.pass();
    // By this second pass no row is new, so the timed passes start from a settled state.
    f.pass();
  }
};

void BM_PerceptionPassSteady(benchmark::State& bench) {
  SteadyWorkstation workstation(static_cast<std::size_t>(bench.range(0)));
  for (auto _ : bench) {
    workstation.f.pass();
    benchmark::DoNotOptimize(workstation.f.state.census.process_count);
  }
}
BENCHMARK(BM_PerceptionPassSteady)->Arg(300)->Arg(3'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// The floor of the pass above: the fixture's process table read row by row.
void BM_ProcessTableCopyAlone(benchmark::State& bench) {
  // Built exactly as for the perception pass, so both benchmarks read the same rows at each size
  // and their times can be compared.
  SteadyWorkstation workstation(static_cast<std::size_t>(bench.range(0)));
  for (auto _ : bench) {
    const auto table = workstation.f.system->process_table();
    std::size_t rows = 0;
    while (auto row = table->next()) rows += row->name.size();
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_ProcessTableCopyAlone)->Arg(300)->Arg(3'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace
