// The channel's codec in one process: what the guard spends per request and
// per snapshot reply, apart from the pipe.
#include <benchmark/benchmark.h>

#include "canal/guard_reply.hpp"
#include "canal/request.hpp"

namespace {

using namespace quorv::canal;

void BM_ParsePresence(benchmark::State& state) {
  requests::Presence presence{1200, 5120, {}};
  for (std::uint32_t pid = 0; pid < 200; ++pid) presence.windows.push_back(4000 + pid * 4);
  const std::string body = serialize_request(presence);
  for (auto _ : state) benchmark::DoNotOptimize(parse_request(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParsePresence);

void BM_ParseFrame(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_request("\"Frame\""));
}
BENCHMARK(BM_ParseFrame);

void BM_SerializeAnswer(benchmark::State& state) {
  const Request answer = requests::Answer{4242, true, true, std::string(64, 'p')};
  for (auto _ : state) benchmark::DoNotOptimize(serialize_request(answer));
}
BENCHMARK(BM_SerializeAnswer);

// The reply to Frame carries the snapshot as one escaped JSON string.
void BM_WriteFrameReply(benchmark::State& state) {
  std::string snapshot = "{";
  while (snapshot.size() < static_cast<std::size_t>(state.range(0))) snapshot += "\"member\":\"value\",";
  snapshot += "\"end\":null}";
  const GuardReply reply = GuardReply::frame(snapshot);
  for (auto _ : state) benchmark::DoNotOptimize(write_guard_reply(reply));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * snapshot.size()));
}
BENCHMARK(BM_WriteFrameReply)->Arg(64 << 10)->Arg(1 << 20);

}  // namespace
