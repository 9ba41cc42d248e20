// Test helper: a client of the guard's pipe that sends the bodies given as
// arguments, one frame each, on one connection, and prints one line per
// exchange: the reply's body, "<closed>" when the guard ended the connection,
// or "<error: …>". It stops at the first exchange without a reply.
//
// Arguments, in order:
//   --no-retry        fail at once when the pipe is busy or absent (default: retry while
//                     busy, for 3 s while absent)
//   --time-connect    first print "connected after <ms> ms", at once
//   @ping-every:<ms>:<n>[:<callers>] send "Ping" every <ms> ms, n times, connecting
//                     again whenever the guard ends the connection, from each of
//                     <callers> threads (1 by default); prints "first answer" at
//                     the first reply, and "<k> of <total> answered" at the end
//   @hold:<callers>   from each of <callers> threads, connect and say nothing
//                     until the guard ends the connection, then again, for ever;
//                     prints "first hold" at the first connection
//   @sleep:<ms>       pause before the next exchange
//   @send:<body>      send the body without reading its reply
//   @until-file:<path> pause until the file exists
//   @read             read one reply and print it
//   @length:<n>       send only a length prefix announcing n bytes, then read a reply
//   @repeat:<n>:<body> send the body n times, printing each reply
//   @bench:<n>:<body>  send the body n times and print "<n> round trips in <ms> ms"
//   anything else     a request body, sent as it is
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "canal/frame.hpp"
#include "canal/guard_reply.hpp"
#include "canal/pipe.hpp"
#include "canal/pipe_name.hpp"
#include "canal/pipe_stream.hpp"

using namespace quorv::canal;

namespace {

// The reply's body, or what to print instead of it.
std::expected<std::string, std::string> send_and_read(PipeStream& stream, const std::string& body) {
  if (auto sent = write_frame(stream, body); !sent) return std::unexpected("<error: " + sent.error().text() + ">");
  auto reply = read_frame(stream);
  if (!reply) {
    if (reply.error() == ChannelError::closed()) return std::unexpected(std::string("<closed>"));
    return std::unexpected("<error: " + reply.error().text() + ">");
  }
  return std::move(*reply);
}

bool exchange(PipeStream& stream, const std::string& body, bool print) {
  const auto reply = send_and_read(stream, body);
  if (!reply) {
    std::printf("%s\n", reply.error().c_str());
    return false;
  }
  if (print) std::printf("%s\n", reply->c_str());
  return true;
}

}  // namespace

// With `retry`, waits for a pipe another caller holds for as long as it holds
// it (a busy machine only makes that longer), and for a pipe that is not there
// yet for three seconds. The pipe may also say it is busy in reply to the
// first request: see main.
std::expected<PipeHandle, ChannelError> connect(const std::string& name, bool retry,
                                                std::chrono::milliseconds pause = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  auto pipe = connect_pipe_client(name);
  while (!pipe && retry && (pipe.error() == ChannelError::busy() || std::chrono::steady_clock::now() < deadline)) {
    std::this_thread::sleep_for(pause);
    pipe = connect_pipe_client(name);
  }
  return pipe;
}

// A caller that keeps coming back: one ping per period on its connection,
// and a new connection each time the guard ends the previous one, tried again
// every millisecond while the pipe is busy, as a hostile program would. Prints
// "first answer" once a ping of any caller was answered.
unsigned long ping_every(const std::string& name, std::chrono::milliseconds period, unsigned long count) {
  static std::once_flag first_answer;
  unsigned long answered = 0;
  std::optional<PipeHandle> pipe;
  for (unsigned long i = 0; i < count; ++i) {
    const auto next = std::chrono::steady_clock::now() + period;
    if (!pipe) {
      if (auto fresh = connect(name, true, std::chrono::milliseconds(1))) pipe = std::move(*fresh);
    }
    if (pipe) {
      PipeStream stream(*pipe);
      if (write_frame(stream, "\"Ping\"") && read_frame(stream)) {
        ++answered;
        std::call_once(first_answer, [] {
          std::printf("first answer\n");
          std::fflush(stdout);
        });
      } else {
        close_pipe(std::move(*pipe));
        pipe.reset();
      }
    }
    std::this_thread::sleep_until(next);
  }
  if (pipe) close_pipe(std::move(*pipe));
  return answered;
}

// A caller that takes an instance and says nothing until the guard ends the
// connection, then comes back at once; for ever. Prints "first hold" once a
// connection of any caller was made.
[[noreturn]] void hold(const std::string& name) {
  static std::once_flag first_hold;
  for (;;) {
    auto pipe = connect(name, true, std::chrono::milliseconds(1));
    if (!pipe) continue;
    std::call_once(first_hold, [] {
      std::printf("first hold\n");
      std::fflush(stdout);
    });
    PipeStream stream(*pipe);
    char ignored = 0;
    (void)stream.read_some(std::span(&ignored, 1));
    close_pipe(std::move(*pipe));
  }
}

int main(int argc, char** argv) {
  int first = 1;
  bool retry = true;
  bool time_connect = false;
  for (; first < argc && std::string(argv[first]).starts_with("--"); ++first) {
    if (std::string(argv[first]) == "--no-retry") retry = false;
    if (std::string(argv[first]) == "--time-connect") time_connect = true;
  }
  const std::string name = pipe_name();
  if (first < argc && std::string(argv[first]).starts_with("@ping-every:")) {
    const std::string rest = std::string(argv[first]).substr(12);
    const auto colon = rest.find(':');
    const auto second_colon = rest.find(':', colon + 1);
    const std::chrono::milliseconds period(std::stoul(rest.substr(0, colon)));
    const unsigned long count = std::stoul(rest.substr(colon + 1, second_colon - colon - 1));
    const unsigned long callers = second_colon == std::string::npos ? 1 : std::stoul(rest.substr(second_colon + 1));
    std::atomic<unsigned long> answered{0};
    std::vector<std::thread> threads;
    for (unsigned long c = 0; c < callers; ++c)
      threads.emplace_back([&] { answered += ping_every(name, period, count); });
    for (std::thread& t : threads) t.join();
    std::printf("%lu of %lu answered\n", answered.load(), count * callers);
    std::fflush(stdout);
    return 0;
  }
  if (first < argc && std::string(argv[first]).starts_with("@hold:")) {
    std::vector<std::thread> threads;
    for (unsigned long c = std::stoul(std::string(argv[first]).substr(6)); c > 0; --c) threads.emplace_back(hold, name);
    for (std::thread& t : threads) t.join();
  }
  const auto trying = std::chrono::steady_clock::now();
  auto pipe = connect(name, retry);
  if (!pipe) {
    std::printf("<%s>\n", pipe.error().text().c_str());
    return 3;
  }
  if (time_connect) {
    std::printf(
        "connected after %lld ms\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - trying).count()));
    // A test may wait for the connection before it goes on.
    std::fflush(stdout);
  }
  PipeStream stream(*pipe);
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i == first && retry && !arg.starts_with("@")) {
      // Told busy (another console's or probe's visit holds the pipe): the
      // first request goes again on a new connection.
      auto reply = send_and_read(stream, arg);
      while (reply && *reply == kBusyReplyBody) {
        close_pipe(std::move(*pipe));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto again = connect(name, retry);
        if (!again) {
          std::printf("<%s>\n", again.error().text().c_str());
          return 3;
        }
        *pipe = std::move(*again);
        reply = send_and_read(stream, arg);
      }
      std::printf("%s\n", reply ? reply->c_str() : reply.error().c_str());
      if (!reply) break;
    } else if (arg.starts_with("@sleep:")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(arg.substr(7))));
    } else if (arg.starts_with("@send:")) {
      if (!write_frame(stream, arg.substr(6))) break;
    } else if (arg.starts_with("@until-file:")) {
      const std::filesystem::path file = arg.substr(12);
      while (!std::filesystem::exists(file)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else if (arg == "@read") {
      auto reply = read_frame(stream);
      std::printf("%s\n", reply ? reply->c_str() : reply.error() == ChannelError::closed() ? "<closed>" : "<error>");
      if (!reply) break;
    } else if (arg.starts_with("@length:")) {
      const auto n = static_cast<std::uint32_t>(std::stoul(arg.substr(8)));
      const char prefix[4] = {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                              static_cast<char>(n >> 24)};
      if (!stream.write_some(prefix)) return 4;
      auto reply = read_frame(stream);
      std::printf("%s\n", reply ? reply->c_str() : reply.error() == ChannelError::closed() ? "<closed>" : "<error>");
      if (!reply) break;
    } else if (arg.starts_with("@repeat:") || arg.starts_with("@bench:")) {
      const bool bench = arg.starts_with("@bench:");
      const std::string rest = arg.substr(bench ? 7 : 8);
      const auto colon = rest.find(':');
      const unsigned long count = std::stoul(rest.substr(0, colon));
      const std::string body = rest.substr(colon + 1);
      const auto start = std::chrono::steady_clock::now();
      unsigned long done = 0;
      while (done < count && exchange(stream, body, !bench)) ++done;
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      if (bench) std::printf("%lu round trips in %lld ms\n", done, static_cast<long long>(ms));
      if (done < count) break;
    } else if (!exchange(stream, arg, true)) {
      break;
    }
  }
  std::fflush(stdout);
  close_pipe(std::move(*pipe));
  return 0;
}
