/*
 * Turns a guard operation into the option its program is started with, and the result of that run
 * into a message key and the JSON the page reads. It also builds and compares the start command
 * line and escapes notification text. Nothing here keeps state or calls the system, so plain data
 * is enough to test it.
 */
#include "app/quorv-app/shell/guard_control.hpp"

#include "sys/utf.hpp"

namespace quorv::app {

std::string_view guard_option(GuardOperation operation) {
  switch (operation) {
    case GuardOperation::Install: return "--installe";
    case GuardOperation::Pause: return "--suspend";
    case GuardOperation::Resume: return "--reprend";
  }
  return "";
}

CommandOutcome guard_outcome(GuardOperation operation, std::optional<ElevatedRunResult> run) {
  if (!run) return {false, "guard.mount.missing", ""};
  // The stem names the operation and the ending the result: Pause with Failed gives
  // "guard.pause.refused". A missing guard and a declined prompt have one key for all three
  // operations.
  const std::string_view stem = operation == GuardOperation::Install ? "guard.mount."
                                : operation == GuardOperation::Pause ? "guard.pause."
                                                                     : "guard.resume.";
  switch (*run) {
    case ElevatedRunResult::Succeeded: return {true, std::string(stem) + "done", ""};
    case ElevatedRunResult::Refused: return {false, "guard.elevation.refused", ""};
    // No prompt was shown to a guard the console does not trust: the command itself refuses.
    case ElevatedRunResult::Untrusted:
    case ElevatedRunResult::Failed:
    case ElevatedRunResult::Error: break;
  }
  return {false, std::string(stem) + "refused", ""};
}

nlohmann::ordered_json outcome_json(const CommandOutcome& outcome) {
  // The ordered type keeps insertion order; the plain json type would sort the members by name.
  nlohmann::ordered_json out;
  out["ok"] = outcome.ok;
  out["key"] = outcome.key;
  out["detail"] = outcome.detail;
  return out;
}

void respond_outcome(CommandCall& call, const CommandOutcome& outcome) { call.resolve(outcome_json(outcome)); }

std::string escape_toast_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, never over what was added, so the ampersand of a new entity is not
  // escaped again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string autostart_command_line(const std::filesystem::path& console) {
  // The quotes keep a path with spaces in one piece.
  return "\"" + sys::path_utf8(console) + "\" --en-icone";
}

bool autostart_matches(std::u16string_view stored, const std::filesystem::path& console) {
  while (!stored.empty() && stored.back() == u'\0') stored.remove_suffix(1);
  return sys::utf16_to_utf8(stored) == autostart_command_line(console);
}

}  // namespace quorv::app
