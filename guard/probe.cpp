/*
 * Asks the guard for its version and state over its pipe and turns the answers into lines of text
 * and an exit code. run_probe_with leads: on one connection it sends Version, Frame and Restore in
 * that order, prints the snapshot and the journal files, then drops the connection and calls again
 * to see whether the tick moves. The snapshot is read leniently: a missing member shows as "?", a
 * zero or a default wording. The printers append to one shared vector, so the order of calls is
 * the order of the lines.
 */
#include "guard/probe.hpp"

#include <charconv>
#include <cmath>

#include "canal/guard_reply.hpp"
#include "canal/request.hpp"
#include "journal/chain_check.hpp"
#include "journal/journal_files.hpp"
#include "journal/text_lines.hpp"
#include "sys/json_nesting.hpp"

namespace quorv::guard {
namespace {

using nlohmann::json;

// Invalid UTF-8 is replaced, where dump would by default throw, so one bad string cannot stop the
// printout. The -1 keeps the value on one line.
std::string compact(const json &value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Pads to a width counted in characters, as a terminal shows them.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  // Adds one for each byte that is not a UTF-8 continuation byte: "é" is C3 A9, and only C3
  // counts.
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}
// Text at or past the width comes back whole: a 26-character key in a 24-wide column pushes the
// next columns along but loses nothing.
std::string left(std::string_view text, std::size_t width) {
  std::string out(text);
  const std::size_t n = char_count(text);
  if (n < width) out.append(width - n, ' ');
  return out;
}
// Puts the spaces in front, so figures line up on their last character: "87%" at width 6 gets
// three spaces before it.
std::string right(std::string_view text, std::size_t width) {
  const std::size_t n = char_count(text);
  return (n < width ? std::string(width - n, ' ') : std::string()) + std::string(text);
}

// to_chars ignores the locale, so the decimal mark is a point: 1.5 with 2 decimals gives "1.50".
// It writes no terminating zero, hence the string built up to result.ptr.
std::string fixed(double value, int decimals) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, result.ptr);
}

// Fills "{}" placeholders in order.
std::string fill(std::string_view pattern, std::initializer_list<std::string> values) {
  std::string out;
  auto value = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // When the values run out, a remaining "{}" is copied as it stands. Inserted text is not
    // scanned again, so braces inside a value stay literal.
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && value != values.end()) {
      out += *value++;
      // Skips the closing brace; the loop's own step passes the opening one.
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

// Goes down one name per level and gives null as soon as a level is not an object or lacks the
// name. The pointer leads into `root`, which must outlive it unchanged. A member holding JSON null
// is still found, so callers check the type themselves.
const json *member_at(const json &root, std::initializer_list<std::string_view> path) {
  const json *at = &root;
  for (const std::string_view name : path) {
    if (!at->is_object()) return nullptr;
    const auto it = at->find(name);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

// Only a JSON true counts: a missing member, 1 or "true" all give false.
bool is_true(const json &root, std::initializer_list<std::string_view> path) {
  const json *v = member_at(root, path);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

// A missing member and one that is not an array both count as 0, the same as an empty array.
std::size_t items(const json &root, std::string_view name) {
  const json *v = member_at(root, {name});
  return v != nullptr && v->is_array() ? v->size() : 0;
}

// The empty line comes first, so each section is set apart from whatever precedes it.
void section(std::vector<std::string> &out, std::string_view title) {
  out.emplace_back();
  out.emplace_back(title);
}

// The title is printed before the lookup, so the section shows even when the snapshot holds no
// "memoire". Its two parts are independent: without "maillage", "organes" is still listed.
void print_memoire(const json &root, std::vector<std::string> &out) {
  section(out, "--- memoire retenue ---");
  const json *memoire = member_at(root, {"memoire"});
  if (memoire == nullptr || !memoire->is_object()) return;
  if (const json *maillage = member_at(*memoire, {"maillage"}); maillage != nullptr && maillage->is_object())
    for (const auto &[name, value] : maillage->items())
      out.push_back("memoire;maillage." + name + ";" + compact(value));
  if (const json *organes = member_at(*memoire, {"organes"}); organes != nullptr && organes->is_array()) {
    for (const json &item : *organes) {
      // An organ is a [name, value] pair. Anything shorter is skipped, which also keeps item[1]
      // below within bounds; elements past the second are ignored.
      if (!item.is_array() || item.size() < 2) continue;
      const std::string name = item[0].is_string() ? item[0].get<std::string>() : "?";
      out.push_back("memoire;" + name + ";" + compact(item[1]));
    }
  }
}

// Each field falls back on its own, so a bad "activation" does not hide a good "key". An item that
// is not an object still gives a row of "?", and the number of rows matches the number of items.
std::string hypothesis_row(const json &item) {
  std::string key = "?";
  std::string activation = "?";
  std::string resonant;
  if (item.is_object()) {
    if (const auto it = item.find("key"); it != item.end() && it->is_string()) key = it->get<std::string>();
    if (const auto it = item.find("activation"); it != item.end() && it->is_number()) {
      // nearbyint rounds an exact half to the even neighbour.
      const double percent = std::nearbyint(it->get<double>() * 100.0);
      // Replaces a negative zero by plain zero: -0.001 becomes -0.1 and rounds to -0, which would
      // print as "-0%".
      activation = fixed(percent == 0.0 ? 0.0 : percent, 0) + "%";
    }
    if (const auto it = item.find("resonant"); it != item.end() && it->is_boolean() && it->get<bool>())
      resonant = "RESONE";
  }
  // "100%" takes four of the six columns, so it gets two spaces in front and stays aligned with
  // "5%".
  return "  " + left(key, 24) + " " + right(activation, 6) + " " + resonant;
}

// Lines are pushed even when their values are absent: without "mesh" in the snapshot, the lines of
// that section still appear, with "?" for each value. A reader can then tell a value that was not
// given from a zero.
void print_sections(const json &r, std::vector<std::string> &out) {
  const auto v = [&](std::initializer_list<std::string_view> path) { return photographie_value_at(r, path); };

  print_memoire(r, out);

  section(out, "--- le substrat ---");
  out.push_back(
      fill("  mode          : {}", {is_true(r, {"guard", "service"}) ? "service systeme" : "lance a la main"}));
  out.push_back(fill("  durcissement  : {} sur 5", {v({"guard", "hardening_count"})}));
  out.push_back(fill("  arret precedent: {}", {v({"guard", "last_stop"})}));
  // Compares the JSON member itself, not the text from `v`, which would keep the quotes around the
  // word. The uptime line is added for an interrupted stop only.
  if (const json *stop = member_at(r, {"guard", "last_stop"}); stop != nullptr && *stop == "interrupted")
    out.push_back(fill("     veille tenue : {} s", {v({"guard", "last_stop_uptime"})}));
  out.push_back(fill("  consoles parties: {}", {v({"guard", "console_departs"})}));
  out.push_back(fill("  correspondant inattendu: {}", {v({"guard", "unknown_caller"})}));
  out.push_back(fill("  journal       : {} ({} ecrites, {} perdues)",
                     {is_true(r, {"guard", "journal"}) ? "sur disque" : "INDISPONIBLE", v({"guard", "journal_written"}),
                      v({"guard", "journal_lost"})}));

  section(out, "--- ce que le produit coute ---");
  // Read directly because it needs two decimals: 1.234 shows as "1.23 %". When it is absent or not
  // a number, the line says the measure is under way.
  const json *self_cpu = member_at(r, {"reading", "self_cpu_percent"});
  out.push_back(fill("  Quorvane      : {} de processeur, {} Mo",
                     {self_cpu != nullptr && self_cpu->is_number() ? fixed(self_cpu->get<double>(), 2) + " %"
                                                                   : std::string("mesure en cours"),
                      v({"reading", "self_memory_mb"})}));
  out.push_back(fill("  la machine    : {} % de processeur", {v({"reading", "cpu_percent"})}));

  section(out, "--- les tables internes ---");
  out.push_back(
      fill("  rafales       : {} processus, {} fichiers, {} dossiers",
           {v({"tables", "rafales_processus"}), v({"tables", "rafales_fichiers"}), v({"tables", "rafales_dossiers"})}));
  out.push_back(fill("  tracage       : {} observation(s) en attente", {v({"tables", "tracage_en_attente"})}));
  out.push_back(fill("  processus     : {} connus, {} drapeaux de module, {} suspects",
                     {v({"tables", "pids_connus"}), v({"tables", "drapeaux_modules"}), v({"tables", "suspects"})}));
  // The familiar programs of the vault: the in-memory table stays empty
  // whenever a vault is loaded.
  out.push_back(
      fill("  programmes    : {} dans la ligne de base, {} unites, {} nouveaux "
           "venus",
           {v({"familiar_programs"}), v({"tables", "unites_programme"}), v({"tables", "nouveaux_venus"})}));
  out.push_back(fill("  habitudes     : {} programme(s) tenu(s) pour ordinaires", {v({"tables", "habitudes"})}));
  out.push_back(fill("  maillage      : {} unites, {} liaisons",
                     {v({"tables", "unites_maillage"}), v({"tables", "liaisons_maillage"})}));
  out.push_back(fill("  hosts         : {} ouvreur(s) retenu(s)", {v({"tables", "ouvreurs_hosts"})}));

  section(out, "--- la reflexion ---");
  out.push_back(
      fill("  doutes        : {} actifs sur {}", {v({"reflexion", "doutes_actifs"}), v({"reflexion", "doutes"})}));
  out.push_back(fill("  refutations   : {} actives sur {}",
                     {v({"reflexion", "refutations_actives"}), v({"reflexion", "refutations"})}));
  out.push_back(fill("  vos reponses  : {} retenue(s) dans le maillage", {v({"reflexion", "directives"})}));
  out.push_back(
      fill("  retire        : {} d'activation, toutes refutations confondues", {v({"reflexion", "retrait"})}));

  section(out, "--- le maillage ---");
  out.push_back(fill("  cadence       : {} Hz", {v({"measured_hz"})}));
  out.push_back(fill("  battements    : {}", {v({"mesh", "tick"})}));
  out.push_back(
      fill("  unites        : {} dont {} actives", {v({"mesh", "total_nodes"}), v({"mesh", "active_nodes"})}));
  out.push_back(fill("  liaisons      : {}", {v({"mesh", "total_links"})}));
  out.push_back(fill("  energie       : {} / {}  ({})",
                     {v({"mesh", "energy_available"}), v({"mesh", "energy_capacity"}), v({"mesh", "regime"})}));
  out.push_back(fill("  liaisons reprises: {}", {v({"mesh", "links_pruned"})}));
  out.push_back(
      fill("  pression      : charge {} gain {}", {v({"mesh", "pressure", "load"}), v({"mesh", "pressure", "gain"})}));

  section(out, "--- la perception ---");
  out.push_back(fill("  droits admin  : {}", {v({"elevated"})}));
  out.push_back(fill("  tracage actif : {}", {v({"tracing"})}));
  out.push_back(fill("  evenements    : {}", {v({"traced_events"})}));
  out.push_back(fill("  perdus        : {}", {v({"traced_dropped"})}));
  out.push_back(
      fill("  acces fichiers: {} dont {} renommages/suppressions", {v({"traced_files"}), v({"traced_renames"})}));
  out.push_back(fill("  rafales suivies: {} programme(s)", {v({"burst_tracked"})}));
  // Not taken through `v`, which would print the program's name with its JSON quotes.
  const json *top = member_at(r, {"burst_top"});
  out.push_back(fill("  le plus actif : {}", {top != nullptr && top->is_string() ? top->get<std::string>() : "?"}));
  out.push_back(fill("  pieges        : {}", {v({"canaries"})}));
  out.push_back(fill("  leurres       : {}", {v({"decoys"})}));
  out.push_back(fill("  LSASS protege : {}", {v({"lsass_protected"})}));
  // The counts are of every extension the guard keeps; its list in the
  // snapshot may stop short of them, and the line then says so.
  const std::string listed = std::to_string(items(r, "extensions"));
  // Both counts are compared as text: with 30 kept and 20 listed, the line ends with the note
  // about 20. A missing count is "?", which differs from any number, so the note appears then too.
  const std::string kept = v({"kept_extensions"});
  std::string extensions = fill("  extensions    : {} dont {} a regarder", {kept, v({"risky_extensions"})});
  if (kept != listed) extensions += " (" + listed + " listees dans la photographie)";
  out.push_back(std::move(extensions));
  out.push_back(fill(
      "  profil utilisateur: {}",
      {is_true(r, {"user_profile_resolved"}) ? "resolu" : "NON RESOLU (repli sur le profil du compte qui execute)"}));
  out.push_back(fill("  appareils actifs: {}", {std::to_string(items(r, "devices"))}));

  section(out, "--- la presence ---");
  out.push_back(fill("  utilisateur present: {}", {v({"user_present"})}));
  out.push_back(fill("  derniere saisie: {} ms", {v({"idle_ms"})}));
  out.push_back(fill("  presse-papier : retrait={} gardien={} constats={}",
                     {v({"clipboard", "retrait"}), v({"clipboard", "gardien"}), v({"clipboard", "constats"})}));

  section(out, "--- l'urgence ---");
  out.push_back(fill("  combinaison   : {}", {v({"distress", "combo"})}));
  out.push_back(fill("  declenchements: {}", {v({"distress", "count"})}));

  section(out, "--- la riposte ---");
  out.push_back(fill("  armee         : {}", {v({"isolation", "armed"})}));
  out.push_back(fill("  en simulation : {}", {v({"isolation", "simulating"})}));
  out.push_back(fill("  etat          : {}", {v({"isolation", "state"})}));
  out.push_back(fill("  restauration  : {} point(s)", {v({"recovery", "points"})}));

  section(out, "--- les hypotheses ---");
  // One row per item, in the snapshot's order, with no sorting or filtering.
  if (const json *hypotheses = member_at(r, {"hypotheses"}); hypotheses != nullptr && hypotheses->is_array())
    for (const json &item : *hypotheses) out.push_back(hypothesis_row(item));
}

}  // namespace

// Gives a printable form for any member: "?" for a missing one or a JSON null, compact JSON for
// the rest. Strings therefore keep their quotes, and a caller wanting the bare text must read the
// member itself.
std::string photographie_value_at(const json &root, std::initializer_list<std::string_view> path) {
  const json *value = member_at(root, path);
  if (value == nullptr || value->is_null()) return "?";
  if (value->is_boolean()) return value->get<bool>() ? "true" : "false";
  return compact(*value);
}

void print_photographie(std::string_view snapshot, std::vector<std::string> &out) {
  // The nesting check runs first, so a text that fails it is never parsed here and ends up
  // discarded like malformed JSON. The false argument turns parse exceptions off, which makes
  // is_discarded the one test needed.
  const json root =
      sys::json_nesting_within(snapshot) ? json::parse(snapshot, nullptr, false) : json(json::value_t::discarded);
  if (root.is_discarded()) {
    out.emplace_back("etat    : photographie illisible");
    return;
  }
  print_sections(root, out);
}

// Reaches the disk only through `disk` and list_journal_files. A missing folder and an empty one
// each end the section with a line of their own, so the reader can tell them apart.
void print_journal_on_disk(const JournalDisk &disk, std::vector<std::string> &out) {
  out.emplace_back();
  out.emplace_back("--- le journal sur disque ---");
  const std::optional<std::filesystem::path> folder = disk.folder();
  if (!folder) {
    out.emplace_back("  repertoire indisponible");
    return;
  }
  // u8string gives UTF-8 whatever the system's code page; its char8_t units are then copied into
  // the plain string that the output lines use.
  const std::u8string folder_text = folder->u8string();
  out.push_back("  " + std::string(folder_text.begin(), folder_text.end()));
  const std::vector<std::filesystem::path> files = journal::list_journal_files(*folder);
  if (files.empty()) {
    out.emplace_back("  aucun fichier : rien n'a encore ete journalise");
    return;
  }
  for (const std::filesystem::path &file : files) {
    const std::u8string name_text = file.filename().u8string();
    const std::string name(name_text.begin(), name_text.end());
    const std::expected<std::string, std::string> text = disk.read(file);
    // A file that cannot be read costs only its own line; the remaining files are still checked.
    if (!text) {
      out.push_back("  " + left(name, 20) + " illisible : " + text.error());
      continue;
    }
    // Whole Kio, rounded down: 2560 bytes show as 2, and anything under 1024 as 0. The chain check
    // gets one file's text at a time.
    out.push_back("  " + left(name, 20) + " " + right(std::to_string(text->size() / 1024), 5) + " Kio  " +
                  journal::seal_check_text(journal::verify_chain(*text)));
  }
}

namespace {

// None for unreadable JSON, a missing tick, or one that is negative or has a fraction. The caller
// then cannot compare ticks and skips the standstill check.
std::optional<std::uint64_t> tick_of(std::string_view snapshot) {
  const json root = json::parse(snapshot, nullptr, false);
  const json *tick = root.is_discarded() ? nullptr : member_at(root, {"mesh", "tick"});
  if (tick == nullptr || !tick->is_number_unsigned()) return std::nullopt;
  return tick->get<std::uint64_t>();
}

// The tick of a fresh snapshot on a visit of its own; none when the guard
// cannot be asked (the console may have taken the pipe in between).
std::optional<std::uint64_t> fresh_tick(const ProbeConnector &connect) {
  // Each look opens its own connection and gives it up on return, so the pipe is not held during
  // the pauses between looks.
  auto connection = connect();
  if (!connection) return std::nullopt;
  if (!canal::send_request(**connection, canal::requests::Frame{})) return std::nullopt;
  const auto frame = canal::receive_reply(**connection);
  // A Frame reply may come without text while the guard is starting; that too gives no tick.
  if (!frame || frame->kind != canal::GuardReply::Kind::Frame || !frame->text) return std::nullopt;
  return tick_of(*frame->text);
}

// The channel outlives the loop for a moment and answers with the last
// snapshot: a tick that does not move over a few seconds is a guard that does
// not run. Anything that keeps the probe from telling says nothing.
bool tick_stands_still(std::uint64_t tick, const ProbeConnector &connect, const ProbePause &pause) {
  // Starts at 1 because the caller's tick counts as the first look: with kTickLooks at 4 there
  // would be three pauses and three visits. The pause comes before the visit to give the tick time
  // to move.
  for (int look = 1; look < kTickLooks; ++look) {
    pause(kTickLookPause);
    const std::optional<std::uint64_t> later = fresh_tick(connect);
    // Only equality is tested, so a tick that went back, as after a restart, also counts as
    // moving. One failed visit ends the check with false: a standstill is reported only when every
    // look succeeded.
    if (!later || *later != tick) return false;
  }
  return true;
}

}  // namespace

// Every path returns a result whose lines explain the outcome. Returns before a Frame reply leave
// exit_code at its initial value, except for a busy channel, which sets 0.
ProbeResult run_probe_with(std::string_view pipe_path, const ProbeConnector &connect, const JournalDisk &disk,
                           const ProbePause &pause) {
  ProbeResult result;
  // Refers to result.lines, so whatever has been pushed is already in the result at each early
  // return.
  std::vector<std::string> &out = result.lines;
  out.push_back("canal   : " + std::string(pipe_path));
  // Every instance taken, or told so on one: the console's visit holds the pipe.
  const auto busy = [&] {
    out.insert(out.end(), {"substrat: en marche, canal occupe", "",
                           "Le substrat tourne. Son canal ne sert qu'un correspondant a la",
                           "fois, et la console l'occupe en ce moment.", "Fermez la console, puis relancez la sonde."});
    // A busy channel means that the guard is running, so this counts as success although no state
    // was read.
    result.exit_code = 0;
    return result;
  };
  auto connection = connect();
  if (!connection) {
    // Three cases need different advice: the guard is occupied, another program holds the pipe's
    // name, or nobody answers. Only the last suggests checking the service.
    if (connection.error().kind == canal::ChannelError::Kind::Busy) return busy();
    if (connection.error().kind == canal::ChannelError::Kind::NotTheGuard) {
      out.insert(out.end(), {"substrat: refuse (" + connection.error().text() + ")", "",
                             "Un autre programme sert le nom du canal ; la sonde ne lui dit rien."});
    } else {
      out.insert(out.end(), {"substrat: injoignable (" + connection.error().text() + ")", "",
                             "Le substrat ne tourne pas, ou le canal n'est pas ouvert.",
                             "Verifier le service : Get-Service QuorvaneCore"});
    }
    return result;
  }
  // Valid only until connection->reset() below; nothing may use the stream after that.
  canal::ByteStream &stream = **connection;
  const std::string closed_during_request = "substrat: le canal s'est ferme pendant la demande";

  if (!canal::send_request(stream, canal::requests::Version{})) {
    out.push_back(closed_during_request);
    return result;
  }
  const auto version = canal::receive_reply(stream);
  // Must come before the general error test, which would report an occupied guard as a failure.
  if (!version && version.error().kind == canal::ChannelError::Kind::Busy) return busy();
  if (!version) {
    out.push_back("substrat: " + version.error().text());
    return result;
  }
  // An unexpected reply is noted but does not end the probe; the state is still asked for.
  if (version->kind == canal::GuardReply::Kind::Text && version->text) {
    out.push_back("version : " + *version->text);
  } else {
    out.push_back("version : reponse inattendue (" + canal::debug_text(*version) + ")");
  }

  if (!canal::send_request(stream, canal::requests::Frame{})) {
    out.push_back(closed_during_request);
    return result;
  }
  const auto frame = canal::receive_reply(stream);
  if (!frame) {
    out.push_back("etat    : " + frame.error().text());
    return result;
  }
  // The guard runs and says why it cannot send its state (too long for a frame).
  if (frame->kind == canal::GuardReply::Kind::Failed) {
    out.push_back("etat    : le substrat n'a pas pu donner son etat (" + frame->text.value_or("") + ")");
    return result;
  }
  if (frame->kind != canal::GuardReply::Kind::Frame) {
    out.push_back("etat    : reponse inattendue (" + canal::debug_text(*frame) + ")");
    return result;
  }
  // A Frame reply proves that the channel answers, so the probe succeeds from here on, even
  // without a snapshot. Only a tick that stands still changes this later.
  result.exit_code = 0;
  if (!frame->text) {
    out.emplace_back("etat    : le substrat demarre, pas encore de photographie");
    return result;
  }
  print_photographie(*frame->text, out);
  print_journal_on_disk(disk, out);
  out.emplace_back();

  // A send failure shows in the read that follows.
  (void)canal::send_request(stream, canal::requests::Restore{});
  // The probe expects to be refused here: Denied is the normal answer, while Deposited means that
  // the guard took a request it should not take from this program.
  const auto write = canal::receive_reply(stream);
  if (!write) {
    out.push_back("ecriture: " + write.error().text());
  } else if (write->kind == canal::GuardReply::Kind::Denied) {
    out.emplace_back("ecriture: refusee a la sonde (attendu)");
  } else if (write->kind == canal::GuardReply::Kind::Deposited) {
    out.emplace_back(
        "ecriture: ACCEPTEE \xE2\x80\x94 DEFAUT : le substrat a "
        "pris un geste d'un binaire inattendu");
  } else {
    out.push_back("ecriture: reponse inattendue (" + canal::debug_text(*write) + ")");
  }
  // Has to happen before the looks below: fresh_tick connects again, and with this connection
  // still open it could find the pipe taken, return none and leave a stopped guard unreported.
  connection->reset();  // the pipe serves one caller at a time

  // The probe knows only how long it has looked; the tick may have stood
  // still long before it came.
  if (const auto tick = tick_of(*frame->text); tick && tick_stands_still(*tick, connect, pause)) {
    // The time shown covers the pauses between the looks, one fewer than the looks, in whole
    // seconds: 4 looks with a pause count of 1500 give 3 * 1500 / 1000 = 4.
    out.insert(out.end(), {"",
                           "substrat: ne tourne plus (battement " + std::to_string(*tick) + " fige depuis au moins " +
                               std::to_string((kTickLooks - 1) * kTickLookPause.count() / 1000) + " s)",
                           "Le canal repond encore avec la derniere photographie, mais la boucle est arretee."});
    // Overrides the 0 set after the Frame reply: the channel answered, but the guard behind it no
    // longer runs.
    result.exit_code = 1;
  }
  return result;
}

}  // namespace quorv::guard
