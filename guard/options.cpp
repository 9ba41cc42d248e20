/*
 * Picks one option from the command line and reads its arguments. select_option copies up to two
 * following arguments into a SelectedOption, which the verify, bilan and mitre helpers then
 * interpret.
 */
#include "guard/options.hpp"

#include <algorithm>
#include <array>

#include "guard/decimal.hpp"

namespace quorv::guard {
namespace {

struct OptionName {
  Option option;
  std::string_view name;
  std::string_view alias;  // "--verifie" is a second spelling of "--verify"
};

// The order here is the priority. The size must match the entries: a spare element would have an
// empty name and match an empty argument.
constexpr std::array<OptionName, 12> kOptions{{
    {Option::Version, "--version", {}},
    {Option::Infos, "--infos", {}},
    {Option::Installe, "--installe", {}},
    {Option::Retire, "--retire", {}},
    {Option::Verify, "--verify", "--verifie"},
    {Option::EtatDemarrage, "--etat-demarrage", {}},
    {Option::Suspend, "--suspend", {}},
    {Option::Reprend, "--reprend", {}},
    {Option::Sonde, "--sonde", {}},
    {Option::Bilan, "--bilan", {}},
    {Option::Arrete, "--arrete", {}},
    {Option::Mitre, "--mitre", {}},
}};

constexpr std::array<std::string_view, 7> kLanguages{"en", "fr", "de", "es", "pt", "zh", "ja"};

}  // namespace

// The table is the outer loop, so "--sonde --version" selects Version although it comes second on
// the line.
std::optional<SelectedOption> select_option(std::span<const std::string> args) {
  for (const OptionName& candidate : kOptions) {
    const auto found = std::ranges::find_if(args, [&](const std::string& arg) {
      // Without the empty test, an empty argument would match every option that has no alias.
      return arg == candidate.name || (!candidate.alias.empty() && arg == candidate.alias);
    });
    if (found == args.end()) continue;
    SelectedOption selected{candidate.option, std::nullopt, std::nullopt};
    if (std::next(found) != args.end()) selected.argument = *std::next(found);
    if (selected.argument && std::next(found, 2) != args.end()) selected.following = *std::next(found, 2);
    return selected;
  }
  return std::nullopt;
}

bool wants_console(std::span<const std::string> args) {
  return std::ranges::any_of(args, [](const std::string& arg) { return arg.size() >= 2 && arg.starts_with("--"); });
}

bool has_background_option(std::span<const std::string> args) {
  return std::ranges::any_of(args, [](const std::string& arg) {
    return arg == "--retire" || arg == "--etat-demarrage" || arg == "--installe";
  });
}

std::string verify_folder(const SelectedOption& selected) { return selected.argument.value_or("."); }

// The view points into `selected`, which must outlive it.
std::optional<std::string_view> verify_language(const SelectedOption& selected) {
  if (!selected.following) return std::nullopt;
  return std::string_view(*selected.following);
}

std::optional<std::uint64_t> bilan_count(const SelectedOption& selected) {
  if (!selected.argument) return std::nullopt;
  return parse_plain_u64(*selected.argument);
}

// Returns the table's own entry, not the argument, so the view outlives `selected`. The match is
// exact: "FR" falls back to "en".
std::string_view mitre_language(const SelectedOption& selected) {
  const std::string_view code = selected.argument ? std::string_view(*selected.argument) : std::string_view();
  const auto known = std::ranges::find(kLanguages, code);
  return known != kLanguages.end() ? *known : std::string_view("en");
}

}  // namespace quorv::guard
