#pragma once
// Journals made for the tests that compare the journal tools' results on long
// and damaged journals: deterministic, chained as the writer chains them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "journal/entree.hpp"
#include "journal/entree_format.hpp"
#include "journal/entree_reader.hpp"

namespace quorv::journal::testing {

// Entry `n` of a journal of several organs, verdicts, sessions and repeated
// findings; its `ms` goes back now and then and repeats, as a clock set back does.
inline Entree generated_entry(std::uint64_t n) {
  static const char* const kOrgans[] = {"processus", "fichiers", "reseau", "pieges", "persistance"};
  static const char* const kVerdicts[] = {"normal", "normal", "notice", "normal", "suspect"};
  Entree e;
  e.ms = 1767323045006 + n * 250 - (n % 17 == 0 ? 4000 : 0) - (n % 5 == 1 ? 250 : 0);
  e.at = "2026-01-02T03:04:" + std::to_string(10 + n % 50) + "." + std::to_string(100 + n % 900) + "Z";
  e.session = n < 3000 ? "1767322990000" : "1767400000000";
  e.tick = n;
  e.verdict = kVerdicts[n % 5];
  e.organ = kOrgans[(n / 3) % 5];
  if (n % 101 == 7) {
    e.key = "event.baseline_nominal";
    e.value = std::to_string(40 + n % 13);
  } else {
    e.key = "event.finding_" + std::to_string(n % 7);
    e.value = n % 11 == 0 ? "C:\\Users\\h\xC3\xA9l\xC3\xA8ne\\f" + std::to_string(n % 23) + ".docx"
                          : "programme-" + std::to_string(n % 29);
  }
  e.magnitude = 0.125f * static_cast<float>(n % 9);
  e.priority = e.verdict == "suspect" ? "a_regarder" : "pour_memoire";
  if (n % 2 == 0) e.trace = {Etape{"fichiers", "observe", "trace.burst", "n=" + std::to_string(n), 7}};
  return e;
}

// Entries `first` to `first + count - 1` as journal lines, each `prev` the
// hash of the line before (the first's `prev` is `head`, updated).
inline std::vector<std::string> generated_lines(std::uint64_t first, std::uint64_t count, std::string& head) {
  std::vector<std::string> lines;
  lines.reserve(count);
  for (std::uint64_t n = first; n < first + count; ++n) {
    Entree e = generated_entry(n);
    e.prev = head;
    lines.push_back(serialize_entree(e));
    head = canonical_text_hash(lines.back());
  }
  return lines;
}

inline std::string joined(const std::vector<std::string>& lines, const char* end_of_line = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end_of_line;
  return text;
}

// The line with its entry's value changed and its `prev` kept: it reads, but
// the next line no longer links to it.
inline std::string with_changed_value(const std::string& line) {
  Entree e = *deserialize_entree(line);
  e.value += " (modifie)";
  return serialize_entree(e);
}

// About 10 MiB of lines, so that the readers go through several blocks.
inline constexpr std::uint64_t kLongJournalLines = 30000;

inline const std::vector<std::string>& long_journal_lines() {
  static const std::vector<std::string> lines = [] {
    std::string head;
    return generated_lines(0, kLongJournalLines, head);
  }();
  return lines;
}

struct GeneratedText {
  const char* name;
  std::string bytes;
};

// Journal texts, whole and damaged, as a journal copy or a dossier holds them.
inline std::vector<GeneratedText> generated_journal_texts() {
  const std::vector<std::string>& lines = long_journal_lines();
  const std::vector<std::string> few(lines.begin(), lines.begin() + 40);
  std::vector<GeneratedText> texts;
  const auto changed = [](std::vector<std::string> v, std::size_t at) {
    v[at] = with_changed_value(v[at]);
    return v;
  };
  const auto removed = [](std::vector<std::string> v, std::size_t at) {
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(at));
    return v;
  };
  // Torn inside the second byte of "é" of line 33 (its value names a file).
  const auto torn = [](const std::vector<std::string>& v, std::size_t keep) {
    std::vector<std::string> kept(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(keep));
    std::string text = joined(kept);
    const std::string& last = v[keep];
    return text + last.substr(0, last.find("\xC3\xA9") + 1);
  };
  texts.push_back({"empty", ""});
  texts.push_back({"few", joined(few)});
  texts.push_back({"few_without_last_line_feed", joined(few).substr(0, joined(few).size() - 1)});
  texts.push_back({"few_crlf_blank_and_foreign", "\r\n" + joined(few, "\r\n") + "  \nnot an entry\n\n"});
  texts.push_back({"few_changed", joined(changed(few, 17))});
  texts.push_back({"few_removed", joined(removed(few, 20))});
  texts.push_back({"few_torn", torn(few, 33)});
  std::vector<std::string> not_utf8 = few;
  not_utf8[30].insert(not_utf8[30].find("\"value\":\"") + 9, "\xFF");
  texts.push_back({"few_not_utf8", joined(not_utf8)});
  texts.push_back({"long", joined(lines)});
  texts.push_back({"long_changed", joined(changed(lines, 25000))});
  texts.push_back({"long_removed", joined(removed(lines, 11951))});
  texts.push_back({"long_removed_first", joined(removed(lines, 0))});
  texts.push_back({"long_torn", torn(lines, kLongJournalLines - 1 - (kLongJournalLines - 1) % 11)});
  std::vector<std::string> long_not_utf8 = lines;
  long_not_utf8[20000] += "\xE2\x82";
  texts.push_back({"long_not_utf8", joined(long_not_utf8)});
  return texts;
}

struct GeneratedFolder {
  const char* name;
  std::vector<std::pair<const char*, std::string>> files;
};

// Journal folders: the live file and rotated ones, whole and damaged.
inline std::vector<GeneratedFolder> generated_journal_folders() {
  const std::vector<std::string>& lines = long_journal_lines();
  const auto part = [&](std::size_t from, std::size_t to) {
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(from),
                                    lines.begin() + static_cast<std::ptrdiff_t>(to));
  };
  std::vector<GeneratedFolder> folders;
  folders.push_back({"empty_live_file", {{"journal.jsonl", ""}}});
  folders.push_back({"only_damaged_lines", {{"journal.jsonl", "{\"at\":\n\xFF\n\n"}}});
  folders.push_back({"few", {{"journal.jsonl", joined(part(0, 40))}}});
  folders.push_back({"long_live_file", {{"journal.jsonl", joined(lines)}}});
  std::vector<std::string> newest = part(20000, kLongJournalLines);
  newest[5] = with_changed_value(newest[5]);
  newest[6].insert(3, "\xFF");
  newest[7].clear();
  newest.back().resize(newest.back().size() / 2);
  folders.push_back({"rotated_and_damaged",
                     {{"journal.2.jsonl", joined(part(0, 8000), "\r\n")},
                      {"journal.1.jsonl", joined(part(8000, 20000))},
                      {"journal.jsonl", joined(newest)}}});
  return folders;
}

// Live files as a writer may find them at its start.
inline std::vector<GeneratedText> generated_live_files() {
  const std::vector<std::string>& lines = long_journal_lines();
  const std::vector<std::string> few(lines.begin(), lines.begin() + 40);
  std::vector<GeneratedText> texts;
  texts.push_back({"empty", ""});
  texts.push_back({"few", joined(few)});
  texts.push_back({"few_crlf", joined(few, "\r\n")});
  texts.push_back({"few_without_last_line_feed", joined(few).substr(0, joined(few).size() - 1)});
  texts.push_back({"few_last_line_with_carriage_return", joined(few).substr(0, joined(few).size() - 1) + "\r"});
  texts.push_back({"few_torn_in_a_character", joined(few) + lines[44].substr(0, lines[44].find("\xC3\xA9") + 1)});
  texts.push_back({"few_damaged_end", joined(few) + "garbage\n\n" + lines[41].substr(0, 9) + "\xFF\n  \n"});
  texts.push_back({"only_damaged", "{\"at\":\n\xFF\n\n"});
  texts.push_back({"long", joined(lines)});
  texts.push_back({"long_damaged_tail_longer_than_a_block",
                   joined(lines) + std::string(300000, 'x') + "\n" + std::string(70000, 'y')});
  return texts;
}

}  // namespace quorv::journal::testing
