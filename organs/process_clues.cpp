/*
 * Weighs the clues against one process and names its regime, and keeps the list of organs that
 * accused each pid. process_clues first lets the user's own foreground process through, then
 * gathers clue codes, sorts them by weight and adds the weights up. The regime follows from the
 * score and from how many clues speak about the process itself.
 */
#include "organs/process_clues.hpp"

#include <algorithm>

namespace quorv::organs {
namespace {

constexpr std::array<std::string_view, 14> kDocumentParents = {
    "hh.exe",      "excel.exe",   "mspub.exe",   "visio.exe",   "mshta.exe",    "winword.exe",  "outlook.exe",
    "onenote.exe", "acrobat.exe", "wordpad.exe", "notepad.exe", "powerpnt.exe", "acrord32.exe", "msaccess.exe"};

constexpr std::array<std::string_view, 14> kUnexpectedChildren = {
    "cmd.exe",      "pwsh.exe",      "curl.exe",       "wmic.exe",       "mshta.exe",
    "wscript.exe",  "cscript.exe",   "msbuild.exe",    "rundll32.exe",   "regsvr32.exe",
    "certutil.exe", "bitsadmin.exe", "powershell.exe", "installutil.exe"};

// Folds ASCII letters only; the name tables are in lower case, so names must pass through here
// before listed().
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

}  // namespace

std::string_view regime_key(Regime regime) {
  switch (regime) {
    case Regime::user: return "regime.user";
    case Regime::habitual: return "regime.habitual";
    case Regime::unusual: return "regime.unusual";
  }
  return "regime.habitual";
}

ProcessClueResult process_clues(const ProcessClueInput& input, const PresenceRecord& presence) {
  ProcessClueResult result;
  result.user_present = presence.present();
  // The process the user is working in gets no codes at all, whatever its flags say.
  if (result.user_present && presence.foreground_pid && *presence.foreground_pid == input.pid) {
    result.score = 0.0f;
    result.regime = Regime::user;
    return result;
  }

  std::vector<std::uint8_t>& codes = result.codes;
  if (!input.familiar) codes.push_back(0);
  // Both sides must match: a listed child under another parent, or another child under a document
  // program, is no clue.
  if (input.parent_name && listed(kDocumentParents, ascii_lower(*input.parent_name)) &&
      listed(kUnexpectedChildren, ascii_lower(input.name)))
    codes.push_back(1);
  // away() is false when the idle time is unknown, so this clue needs a measured absence.
  if (input.elevation == 1 && presence.away()) codes.push_back(2);
  if (input.flags.encoded_command) codes.push_back(4);
  if (input.flags.hidden) codes.push_back(3);
  if (input.flags.policy_bypass) codes.push_back(5);
  if (input.flags.remote_fetch) codes.push_back(6);
  if (input.flags.recovery_tampering) codes.push_back(10);
  if (input.module_drop_zone) codes.push_back(8);
  if (input.disguised_module) codes.push_back(9);
  // Absence only adds to other clues, so it is tested after them all. An unknown idle time counts
  // here, unlike for code 2.
  if (!result.user_present && !codes.empty()) codes.push_back(7);

  // The code is used as the index, so PROCESS_CLUES must stay in code order without gaps.
  const auto weight = [](std::uint8_t code) { return PROCESS_CLUES[code].weight; };
  // Stable, so equal weights such as codes 5 and 6 keep the order they were gathered in.
  std::ranges::stable_sort(codes, [&](std::uint8_t a, std::uint8_t b) { return weight(a) > weight(b); });

  // Starting at negative zero leaves an empty list at -0.0, the default of ProcessClueResult; any
  // weight added gives the plain sum.
  float score = -0.0f;
  for (std::uint8_t code : codes) score += weight(code);
  result.score = score;
  const auto strong = std::ranges::count_if(codes, [](std::uint8_t code) { return code != 7; });
  // Code 7 does not count as strong. Codes 4 and 0 give 0.34 + 0.18 = 0.52 and two strong clues:
  // unusual. Code 10 alone stays habitual, with 0.50 and one.
  result.regime = score >= 0.52f && strong >= 2 ? Regime::unusual : Regime::habitual;
  return result;
}

void tag_process_organe(Soupcons& soupcons, std::uint32_t pid, std::string_view name, std::string_view organ) {
  Soupcon& entry = soupcons[pid];
  entry.pid = pid;
  entry.name = std::string(name);
  // Only the view is stored, so the organ's text must outlive the map.
  if (std::ranges::find(entry.organs, organ) == entry.organs.end()) entry.organs.push_back(organ);
}

}  // namespace quorv::organs
