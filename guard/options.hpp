#pragma once
// The guard's command line: twelve options, tested in a fixed order; the first
// one found anywhere on the line wins and everything else is ignored.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorv::guard {

enum class Option : std::uint8_t {
  Version,
  Infos,
  Installe,
  Retire,
  Verify,
  EtatDemarrage,
  Suspend,
  Reprend,
  Sonde,
  Bilan,
  Arrete,
  Mitre,
};

struct SelectedOption {
  Option option;
  // The argument right after the option's first occurrence, whatever it looks
  // like; none when the option is the last argument.
  std::optional<std::string> argument;
  // The argument after that one; none when there is none.
  std::optional<std::string> following;
};

// `args` are the arguments after the program path. None when no option is on
// the line (the service or console mode follows).
std::optional<SelectedOption> select_option(std::span<const std::string> args);

// Some argument is at least two bytes long and begins with "--".
bool wants_console(std::span<const std::string> args);

// "--retire", "--etat-demarrage" or "--installe" is on the line: these never
// open a console window of their own.
bool has_background_option(std::span<const std::string> args);

// The folder `--verify` checks: its argument, or the current folder.
std::string verify_folder(const SelectedOption& selected);
// The language `--verify` is asked to speak: the argument after the folder.
std::optional<std::string_view> verify_language(const SelectedOption& selected);
// The count `--bilan` is given: none unless the argument is a plain decimal number.
std::optional<std::uint64_t> bilan_count(const SelectedOption& selected);
// The language `--mitre` prints in, one of the seven codes ("en" by default).
std::string_view mitre_language(const SelectedOption& selected);

}  // namespace quorv::guard
