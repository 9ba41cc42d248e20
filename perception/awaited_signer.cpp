/*
 * Splits a decision that depends on a signer in two. `awaited_signer` finds the file to wait for
 * and queues its reading; `settle_signer` is then asked with that record until it gives an answer.
 */
#include "perception/awaited_signer.hpp"

#include "perception/process_setup.hpp"

namespace quorv::substrate {

std::optional<AwaitedSigner> awaited_signer(SubstrateState& state, const RoundProcessFacts& facts, std::uint32_t pid,
                                            std::uint64_t bound) {
  std::optional<AwaitedFile> file = awaited_file(state, facts, pid, bound);
  if (!file) return std::nullopt;
  queue_publisher_check(state.tables.signatures, file->exe, organs::Asker::question);
  // Taken now and carried in the record, so that settling needs no process facts later. A pid
  // without known facts counts as outside the system folder.
  const organs::ProcessFacts* known = organs::facts_of_pid(state.round.perception.process_memory, pid);
  return AwaitedSigner{std::move(*file), known != nullptr && known->in_system_folder};
}

std::optional<SettledSigner> settle_signer(organs::Signatures& signatures, const AwaitedSigner& awaited,
                                           std::uint64_t bound) {
  const std::optional<const organs::CheckedSigner*> read =
      settle_awaited(signatures, awaited.file, bound, organs::Asker::question);
  // No value means still waiting, whereas a null pointer inside the value means the wait ended
  // without a reading.
  if (!read) return std::nullopt;
  if (*read == nullptr) return SettledSigner{.unread = true};
  const std::optional<std::string>& signer = (*read)->signer;
  return SettledSigner{.signer = signer, .system_program = organs::is_system_program(awaited.in_system_folder, signer)};
}

canal::TraceStep signer_unread_step(std::string program, std::uint64_t tick) {
  return observed_step(std::move(program), std::nullopt, "confiance", "trace.signer_unread", tick);
}

}  // namespace quorv::substrate
