// The exceptions lock's password check at the record's full 600,000
// iterations, as the loop sees it: queued to a worker thread, then polled
// until the outcome arrives. The loop thread itself never derives a key.
#include <benchmark/benchmark.h>

#include <array>
#include <thread>

#include "state/verrou_record.hpp"
#include "state/verrou_worker.hpp"
#include "sys/pbkdf2.hpp"

namespace {

using namespace quorv;

std::string record_for(std::string_view password) {
  const std::array<std::uint8_t, 16> salt{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  return state::verrou_record_text(state::kVerrouIterations, salt,
                                   *sys::pbkdf2_sha256(password, salt, state::kVerrouIterations));
}

void VerrouCheckOnWorker(benchmark::State& bench) {
  const std::string record = record_for("correct horse battery");
  for (auto _ : bench) {
    state::LockJob job;
    std::string typed = "correct horse battery";
    job.password = sys::SecretText::take(typed);
    job.record = record;
    job.payload = state::ExceptionPayload{42};
    auto mailbox = state::start_lock_worker(std::move(job), state::kVerrouIterations, sys::random_bytes);
    std::optional<state::WorkerOutcome> outcome;
    while (!(outcome = mailbox->poll())) std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (!std::holds_alternative<state::Passed>(*outcome)) bench.SkipWithError("the password did not match");
  }
}
BENCHMARK(VerrouCheckOnWorker)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
