#include "journal/writer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "journal/backward_lines.hpp"
#include "journal/entree_format.hpp"
#include "journal/entree_reader.hpp"
#include "journal/file_access.hpp"
#include "journal/journal_files.hpp"
#include "journal/text_lines.hpp"

namespace quorv::journal {
namespace {

void make_text_safe(std::string& text) {
  if (!is_valid_utf8(text)) text = utf8_lossy(text);
}

// What must precede the first line appended to a live file whose last line was
// cut short (a crash in the middle of a write): a line feed, so the torn line
// stays alone, and before it the bytes that complete a character cut in half,
// so the file stays valid UTF-8.
std::string fresh_line_prefix(std::string_view bytes) {
  if (bytes.empty() || bytes.back() == '\n') return {};
  std::size_t start = bytes.size();
  while (start > 0 && bytes.size() - start < 3 && (static_cast<unsigned char>(bytes[start - 1]) & 0xC0) == 0x80)
    --start;
  std::string completion;
  if (start > 0) {
    const auto lead = static_cast<unsigned char>(bytes[start - 1]);
    const std::size_t have = bytes.size() - start + 1;
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length > have) {
      // The lowest continuation each lead byte allows.
      if (have == 1) completion.push_back(static_cast<char>(lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80));
      while (have + completion.size() < length) completion.push_back(static_cast<char>(0x80));
      const std::string character = std::string(bytes.substr(start - 1)) + completion;
      if (!is_valid_utf8(character)) completion.clear();
    }
  }
  return completion + '\n';
}

// A character is at most four bytes, so these hold every byte the prefix looks at.
constexpr std::uint64_t kPrefixBytes = 4;

// The prefix for the file's first `length` bytes, from its last bytes alone;
// none when they cannot be read.
std::optional<std::string> fresh_line_prefix_of(ReadOnlyFile& file, std::uint64_t length) {
  std::string tail(static_cast<std::size_t>(std::min(length, kPrefixBytes)), '\0');
  std::size_t have = 0;
  while (have < tail.size()) {
    const std::optional<std::size_t> n = file.read_at(length - tail.size() + have, std::span(tail).subspan(have));
    if (!n || *n == 0) return std::nullopt;
    have += *n;
  }
  return fresh_line_prefix(tail);
}

// The live file's end as the writer needs it at its start: what precedes its
// first append, and the `entree_hash` of the last readable entry (empty
// without one), whatever damaged lines lie before it.
struct LiveEnd {
  std::string prefix;
  std::string head;
};

// Read from the end, so that a long live file costs its tail. None when the
// file cannot be read.
std::optional<LiveEnd> read_live_end(const std::filesystem::path& live) {
  std::optional<ReadOnlyFile> file = ReadOnlyFile::open(live);
  if (!file) return std::nullopt;
  const std::optional<std::uint64_t> length = file->length();
  if (!length) return std::nullopt;
  std::optional<std::string> prefix = fresh_line_prefix_of(*file, *length);
  if (!prefix) return std::nullopt;
  LiveEnd end{std::move(*prefix), {}};
  BackwardLines lines(*file, *length);
  EntreeReader reader;
  std::string_view line;
  while (lines.previous(line)) {
    if (is_valid_utf8(line) && reader.read(line)) {
      end.head = entree_hash(reader.entry());
      break;
    }
  }
  if (lines.failed()) return std::nullopt;
  return end;
}

class Writer {
 public:
  Writer(const std::filesystem::path& folder, std::shared_ptr<JournalCounters> counters)
      : folder_(folder), live_(folder / kLiveJournalFile), counters_(std::move(counters)) {
    recover();
  }

  void write_batch(std::vector<Entree>& batch) {
    if (file_ && !file_length(live_)) {
      file_.reset();  // the live file was removed
      size_ = 0;
    }
    pending_.clear();
    pending_count_ = 0;
    if (!file_) pending_ = prefix_for_reopen();
    for (Entree& entry : batch) {
      make_journal_safe(entry);
      entry.prev = head_;
      line_.clear();
      append_entree(line_, entry);
      head_ = canonical_text_hash(line_);
      line_.push_back('\n');
      if (size_ + pending_.size() + line_.size() > kJournalRotationBytes) {
        write_pending();
        file_.reset();
        rotate();
        size_ = 0;
        pending_.clear();
        pending_count_ = 0;
      }
      pending_ += line_;
      ++pending_count_;
    }
    write_pending();
  }

 private:
  const std::filesystem::path folder_;
  const std::filesystem::path live_;
  const std::shared_ptr<JournalCounters> counters_;
  std::string head_;
  std::uint64_t size_ = 0;
  std::optional<AppendFile> file_;
  std::optional<std::string> recovered_prefix_;  // from the reading at start, used by the first open
  std::string pending_;
  std::uint64_t pending_count_ = 0;
  std::string line_;

  void recover() {
    if (std::optional<LiveEnd> end = read_live_end(live_)) {
      recovered_prefix_ = std::move(end->prefix);
      head_ = std::move(end->head);
    }
    size_ = file_length(live_).value_or(0);
  }

  // A write that failed may itself have left a torn line, so every reopen of
  // a non-empty live file checks its end again.
  std::string prefix_for_reopen() {
    std::optional<std::string> prefix = std::move(recovered_prefix_);
    recovered_prefix_.reset();
    if (size_ == 0) return {};
    if (prefix) return *prefix;
    std::optional<ReadOnlyFile> file = ReadOnlyFile::open(live_);
    const std::optional<std::uint64_t> length = file ? file->length() : std::nullopt;
    if (!length) return {};
    return fresh_line_prefix_of(*file, *length).value_or(std::string());
  }

  void write_pending() {
    if (pending_count_ == 0) return;
    if (!file_) {
      file_ = AppendFile::open(live_);
      if (!file_) {
        counters_->journal_lost.fetch_add(pending_count_, std::memory_order_relaxed);
        return;
      }
    }
    if (file_->write_all(pending_)) {
      counters_->journal_written.fetch_add(pending_count_, std::memory_order_relaxed);
      size_ += pending_.size();
    } else {
      counters_->journal_lost.fetch_add(pending_count_, std::memory_order_relaxed);
      file_.reset();
    }
  }

  void rotate() {
    delete_file(rotated_journal_file(folder_, kJournalRotatedFiles));
    for (int n = kJournalRotatedFiles - 1; n >= 1; --n) {
      const std::filesystem::path from = rotated_journal_file(folder_, n);
      if (file_length(from)) rename_file(from, rotated_journal_file(folder_, n + 1));
    }
    if (file_length(live_)) rename_file(live_, rotated_journal_file(folder_, 1));
  }
};

}  // namespace

void make_journal_safe(Entree& entry) {
  if (std::isnan(entry.magnitude))
    entry.magnitude = 0.0f;
  else if (std::isinf(entry.magnitude))
    entry.magnitude = std::copysign(std::numeric_limits<float>::max(), entry.magnitude);
  for (std::string* text : {&entry.at, &entry.session, &entry.verdict, &entry.organ, &entry.key, &entry.value,
                            &entry.priority, &entry.prev})
    make_text_safe(*text);
  for (Etape& step : entry.trace)
    for (std::string* text : {&step.organ, &step.evidence, &step.key, &step.value}) make_text_safe(*text);
}

void journal_writer_thread(std::filesystem::path folder, JournalReceiver receiver,
                           std::shared_ptr<JournalCounters> counters) {
  Writer writer(folder, std::move(counters));
  std::vector<Entree> batch;
  while (std::optional<Entree> first = receiver.wait_next()) {
    batch.clear();
    batch.push_back(std::move(*first));
    while (batch.size() < kJournalBatchEntries) {
      std::optional<Entree> next = receiver.try_next();
      if (!next) break;
      batch.push_back(std::move(*next));
    }
    writer.write_batch(batch);
  }
}

}  // namespace quorv::journal
