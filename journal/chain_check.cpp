#include "journal/chain_check.hpp"

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "journal/canonical_line.hpp"
#include "journal/entree_format.hpp"
#include "journal/entree_reader.hpp"
#include "journal/text_lines.hpp"
#include "sys/sha256.hpp"

namespace quorv::journal {

namespace {

// Whether `prev` is the entry hash of the entry whose canonical text has this
// digest: its first 16 bytes in lower-case hexadecimal.
bool links_to(std::string_view prev, const sys::Sha256Digest &digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (prev.size() != 32) return false;
  for (std::size_t i = 0; i < 16; ++i)
    if (prev[2 * i] != kHex[digest[i] >> 4] || prev[2 * i + 1] != kHex[digest[i] & 0x0F]) return false;
  return true;
}

// What one slice of lines says on its own: its first entry's `prev` is left
// for the join to check against the slice before it.
struct SliceSeal {
  std::uint64_t lines = 0;  // every line, unless the slice broke
  std::uint64_t entries = 0;
  std::string first_prev;
  std::uint64_t first_line = 0;      // line of the first readable entry, within the slice
  sys::Sha256Digest head{};          // hash of the last readable entry
  std::optional<SealBroken> broken;  // line and entries within the slice
};

SliceSeal check_slice(std::string_view text) {
  SliceSeal seal;
  const std::size_t damaged_at = valid_utf8_length(text);
  EntreeReader reader;
  std::string canonical;
  LineSplitter lines(text);
  std::string_view line;
  const auto linked = [&](std::string_view prev) {
    ++seal.entries;
    if (seal.entries == 1) {
      seal.first_prev.assign(prev);
      seal.first_line = seal.lines;
      return true;
    }
    if (links_to(prev, seal.head)) return true;
    seal.broken = SealBroken{seal.lines, seal.entries};
    return false;
  };
  while (lines.next(line)) {
    ++seal.lines;
    if (static_cast<std::size_t>(line.data() - text.data()) + line.size() > damaged_at) {
      seal.broken = SealBroken{seal.lines, seal.entries};
      return seal;
    }
    // Lines as the writer wrote them are recognised without being read into an
    // entry.
    if (const std::optional<std::string_view> prev = canonical_line_prev(line)) {
      if (!linked(*prev)) return seal;
      seal.head = sys::sha256(line);
      continue;
    }
    // A blank line never reads as an entry, so the reader passes over it too.
    if (!reader.read(line)) continue;
    if (!linked(reader.entry().prev)) return seal;
    if (reader.canonical()) {
      seal.head = sys::sha256(line);
    } else {
      canonical.clear();
      append_entree(canonical, reader.entry());
      seal.head = sys::sha256(canonical);
    }
  }
  return seal;
}

// Cuts the text into at most `count` parts of about equal size, each ending
// just after a line feed (the last one at the text's end).
std::vector<std::string_view> cut_at_lines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> parts;
  const std::size_t target = std::max<std::size_t>(1, text.size() / std::max<std::size_t>(1, count));
  while (!text.empty()) {
    std::size_t end = text.size();
    if (parts.size() + 1 < count && target < text.size()) {
      const std::size_t lf = text.find('\n', target - 1);
      if (lf != std::string_view::npos) end = lf + 1;
    }
    parts.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return parts;
}

// Below this a text is checked on the calling thread alone.
constexpr std::size_t kSliceBytes = 512 * 1024;
constexpr std::size_t kMostThreads = 8;

}  // namespace

void ChainWalk::add_in_slices(std::string_view piece, std::size_t slices) {
  if (broken_) return;
  const std::vector<std::string_view> parts = cut_at_lines(piece, slices);
  std::vector<SliceSeal> seals(parts.size());
  {
    std::vector<std::jthread> workers;
    for (std::size_t i = 1; i < parts.size(); ++i) workers.emplace_back([&, i] { seals[i] = check_slice(parts[i]); });
    if (!parts.empty()) seals[0] = check_slice(parts[0]);
  }

  for (const SliceSeal &seal : seals) {
    if (seal.entries > 0 && head_ && !links_to(seal.first_prev, *head_)) {
      broken_ = SealBroken{lines_ + seal.first_line, entries_ + 1};
      return;
    }
    if (seal.broken) {
      broken_ = SealBroken{lines_ + seal.broken->line, entries_ + seal.broken->entries};
      return;
    }
    if (seal.entries > 0) head_ = seal.head;
    lines_ += seal.lines;
    entries_ += seal.entries;
  }
}

void ChainWalk::add(std::string_view piece) {
  const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMostThreads);
  add_in_slices(piece, std::min(threads, piece.size() / kSliceBytes + 1));
}

SealCheck ChainWalk::verdict() const {
  if (broken_) return *broken_;
  if (entries_ == 0) return SealEmpty{};
  return SealIntact{entries_};
}

SealCheck verify_chain_in_slices(std::string_view text, std::size_t slices) {
  ChainWalk walk;
  walk.add_in_slices(text, slices);
  return walk.verdict();
}

SealCheck verify_chain(std::string_view text) {
  ChainWalk walk;
  walk.add(text);
  return walk.verdict();
}

std::string seal_check_text(const SealCheck &check) {
  if (const auto *intact = std::get_if<SealIntact>(&check))
    return "sceau intact sur " + std::to_string(intact->entries) + " entree(s)";
  if (const auto *broken = std::get_if<SealBroken>(&check))
    return "sceau rompu a la ligne " + std::to_string(broken->line) + ", sur " + std::to_string(broken->entries) +
           " entree(s) lues";
  return "journal vide";
}

}  // namespace quorv::journal
