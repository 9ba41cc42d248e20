// The kernel trace's road on one core with synthesised records: the file
// callback, the bounded channel, the round driver's drain and the intake;
// then a producer thread at a fixed rate against the round's drain, and the
// records dropped. Last, one round of the process watch over 300 processes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <thread>

#include "organs/trace_callbacks.hpp"
#include "perception/fake_perception.hpp"
#include "perception/first_seen_programs.hpp"
#include "substrate/round.hpp"

namespace {

using namespace quorv;

class FileProperties final : public organs::TraceProperties {
 public:
  std::string path = R"(\Device\HarddiskVolume3\Users\U1\Documents\Projets\rapport-trimestriel.docx)";
  std::optional<std::uint32_t> u32(std::string_view) override { return std::nullopt; }
  std::optional<std::uint16_t> u16(std::string_view) override { return std::nullopt; }
  std::optional<std::uint64_t> u64(std::string_view) override { return std::nullopt; }
  std::optional<std::string> text(std::string_view name) override {
    if (name == "FileName") return path;
    return std::nullopt;
  }
};

const organs::TraceWatchList &watch_list() {
  static const organs::TraceWatchList list = {{R"(\users\u1\documents\budget.xlsx)", 4},
                                              {R"(\users\u1\appdata\roaming\wallet.dat)", 0},
                                              {std::string(organs::kHostsKey), organs::kHostsTag}};
  return list;
}

// Callback, channel, drain and intake, record by record on the calling thread.
void BM_TraceRoadOneCore(benchmark::State &st) {
  substrate::PerceptionFixture f;
  auto channel = std::make_shared<organs::TraceChannel>();
  organs::TraceSink sink{channel, {}};
  f.state.round.trace_channel = channel;
  FileProperties properties;
  substrate::TraceIntake intake;
  std::uint64_t records = 0;
  for (auto _ : st) {
    for (int i = 0; i < 256; ++i) organs::on_file_event({1234, 12}, properties, sink, watch_list(), 900);
    substrate::drain_trace(f.state.round);
    substrate::take_trace_records(f.state, 0, intake, f.state.round.perception.facts);
    records += 256;
    intake.file_events.clear();
  }
  st.SetItemsProcessed(static_cast<std::int64_t>(records));
  st.counters["dropped"] = static_cast<double>(sink.dropped.read());
}
BENCHMARK(BM_TraceRoadOneCore);

// A producer at `rate` records a second for 0.5 s; the substrate thread
// drains 256 a round at 60 rounds a second and runs the intake.
void BM_TraceSustainedRate(benchmark::State &st) {
  const auto rate = static_cast<double>(st.range(0));
  for (auto _ : st) {
    substrate::PerceptionFixture f;
    auto channel = std::make_shared<organs::TraceChannel>();
    auto sink = std::make_shared<organs::TraceSink>();
    sink->sender = channel;
    f.state.round.trace_channel = channel;
    std::atomic<bool> done = false;
    std::thread producer([&] {
      FileProperties properties;
      const auto start = std::chrono::steady_clock::now();
      const auto total = static_cast<std::uint64_t>(rate / 2);
      for (std::uint64_t sent = 0; sent < total; ++sent) {
        const auto due = start + std::chrono::duration<double>(static_cast<double>(sent) / rate);
        while (std::chrono::steady_clock::now() < due) {
        }
        organs::on_file_event({1234, 12}, properties, *sink, watch_list(), 900);
      }
      done = true;
    });
    substrate::TraceIntake intake;
    while (!done) {
      substrate::drain_trace(f.state.round);
      substrate::take_trace_records(f.state, 0, intake, f.state.round.perception.facts);
      intake.file_events.clear();
      std::this_thread::sleep_for(std::chrono::microseconds(16'667));
    }
    producer.join();
    st.counters["dropped"] = static_cast<double>(sink->dropped.read());
    st.counters["sent"] = rate / 2;
  }
}
BENCHMARK(BM_TraceSustainedRate)->Arg(10'000)->Arg(200'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One round of the perception pass's process sections over 300 running
// processes, none new; and the same with ten new ones each round.
void BM_ProcessWatchRound(benchmark::State &st) {
  substrate::PerceptionFixture f;
  f.state.own_programs = {"quorv-guard.exe"};
  for (std::uint32_t pid = 1; pid <= 300; ++pid) {
    auto entry = substrate::row(pid, "prog" + std::to_string(pid % 60) + ".exe", pid > 1 ? pid - 1 : 4,
                                R"("C:\Program Files\App\app.exe" --type=renderer --lang=fr)");
    entry.cpu_percent = static_cast<float>(pid % 17);
    entry.memory = pid * 1'000'000ull;
    f.system->rows.push_back(entry);
  }
  f.system->rows[0].name = "quorv-guard.exe";
  f.pass();
  const auto fresh = static_cast<std::uint32_t>(st.range(0));
  std::uint32_t next_pid = 1000;
  for (auto _ : st) {
    for (std::uint32_t i = 0; i < fresh; ++i) f.system->rows[290 + i].pid = next_pid++;
    f.pass();
  }
}
BENCHMARK(BM_ProcessWatchRound)->Arg(0)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
