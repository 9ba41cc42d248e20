#include <windows.h>

#include "canal/guard_server_win.hpp"
#include "canal/pipe.hpp"
#include "canal/pipe_name.hpp"
#include "canal/pipe_stream.hpp"
#include "guard/output.hpp"
#include "guard/probe.hpp"
#include "journal/file_access.hpp"
#include "journal/journal_folder.hpp"
#include "sys/error_text.hpp"
#include "sys/own_program.hpp"
#include "sys/utf.hpp"

namespace quorv::guard {
namespace {

// The guard gives the probe's visit 5 s; a guard that says nothing for
// longer than this is not waited for.
constexpr std::chrono::seconds kVisitWait{10};

// A client end of the pipe, closed when the probe lets go of it.
class ProbePipe final : public canal::ByteStream {
 public:
  explicit ProbePipe(canal::PipeHandle pipe) : pipe_(std::move(pipe)), stream_(pipe_) {
    stream_.set_deadline(std::chrono::steady_clock::now() + kVisitWait);
  }
  ~ProbePipe() override { canal::close_pipe(std::move(pipe_)); }
  std::expected<std::size_t, canal::ChannelError> read_some(std::span<char> buffer) override {
    return stream_.read_some(buffer);
  }
  std::expected<std::size_t, canal::ChannelError> write_some(std::span<const char> data) override {
    return stream_.write_some(data);
  }

 private:
  canal::PipeHandle pipe_;
  canal::PipeStream stream_;
};

std::expected<std::string, std::string> read_journal_file(const std::filesystem::path &path) {
  SetLastError(0);
  std::optional<std::string> text = journal::read_file_shared(path);
  if (!text) return std::unexpected(sys::system_message(sys::last_error()));
  return std::move(*text);
}

}  // namespace

int run_probe() {
  const std::string path = canal::pipe_name();
  const ProbeConnector connect = [&]() -> std::expected<std::unique_ptr<canal::ByteStream>, canal::ChannelError> {
    auto pipe = canal::connect_pipe_client(path);
    if (!pipe) return std::unexpected(pipe.error());
    // The probe is quorv-guard.exe itself: the guard it looks for runs the same program file.
    const auto own = sys::own_program_path();
    const canal::PipeServerFacts facts =
        canal::pipe_server_facts(*pipe, own ? std::optional(sys::narrow(own->native())) : std::nullopt);
    if (!canal::serves_as_guard(facts, canal::guard_account_rule())) {
      canal::close_pipe(std::move(*pipe));
      return std::unexpected(canal::ChannelError::not_the_guard());
    }
    return std::make_unique<ProbePipe>(std::move(*pipe));
  };
  const JournalDisk disk{.folder = [] { return journal::journal_dir(); }, .read = read_journal_file};
  const ProbeResult result =
      run_probe_with(path, connect, disk, [](std::chrono::milliseconds d) { Sleep(static_cast<DWORD>(d.count())); });
  for (const std::string &line : result.lines) print_out(line);
  return result.exit_code;
}

}  // namespace quorv::guard
