#include "perception/process_setup.hpp"

#include <algorithm>

#include "perception/perception_platform.hpp"

namespace quorv::substrate {
namespace {

std::string folder_form(std::string_view path) {
  std::string out(path);
  for (char &c : out) c = c == '/' ? '\\' : (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return out;
}

}  // namespace

bool in_system_folders(std::string_view exe, std::string_view system_root) {
  if (exe.find("..") != std::string_view::npos) return false;
  const std::string path = folder_form(exe);
  const std::string root = folder_form(system_root);
  for (std::string_view folder : {"system32", "syswow64", "winsxs"}) {
    const std::string prefix = root + "\\" + std::string(folder) + "\\";
    if (path.size() > prefix.size() && path.starts_with(prefix)) return true;
  }
  return false;
}

void queue_publisher_check(organs::Signatures &signatures, const std::string &path) {
  if (signatures.cache.contains(path) || signatures.pending.size() >= kPublisherQueueLimit ||
      std::ranges::find(signatures.pending, path) != signatures.pending.end())
    return;
  signatures.pending.push_back(path);
}

void process_setup(SubstrateState &state, Mesh &, PassContext &pass) {
  PerceptionPlatform *system = state.round.perception_platform.get();
  if (system == nullptr) return;
  RoundProcessFacts &facts = pass.frame.facts;
  const std::uint32_t processors = std::max<std::uint32_t>(system->processor_count(), 1);
  if (const auto table = system->process_table())
    while (auto view = organs::next_process_view(*table, processors)) facts.views.push_back(std::move(*view));

  const std::string root = system->system_root();
  organs::Signatures &signatures = state.tables.signatures;
  for (const organs::ProcessView &view : facts.views) {
    facts.names[view.pid] = view.name;
    if (view.has_parent) facts.parents[view.pid] = view.parent;
    if (!view.exe) continue;
    facts.executables[view.pid] = *view.exe;
    if (in_system_folders(*view.exe, root)) facts.system_folder.insert(view.pid);
    queue_publisher_check(signatures, *view.exe);
  }

  // Signer checks read whole files: a few a round, the newest queued first.
  for (std::size_t i = 0; i < kPublisherChecksPerRound && !signatures.pending.empty(); ++i) {
    const std::string path = signatures.pending.back();
    (void)organs::checked_signer(signatures, path, system->publisher_probe());
    // A file that cannot be read leaves no cache entry; it must not block the
    // queue.
    std::erase(signatures.pending, path);
  }

  for (const auto &[pid, exe] : facts.executables) {
    const auto cached = signatures.cache.find(exe);
    if (cached != signatures.cache.end() && cached->second.signer) facts.signed_processes.insert(pid);
  }
}

}  // namespace quorv::substrate
