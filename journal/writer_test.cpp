/*
 * Checks the journal's queue and writer on real files in temporary folders: linking, torn and
 * damaged lines, rotation, and a live file that disappears. Most tests go through run_writer,
 * which fills the queue, drops the sender and runs the writer on the calling thread, so the files
 * are complete when it returns. The expected links are worked out again from the lines themselves.
 * The last test gives the writer a thread of its own, because it has to move the live file between
 * two entries.
 */
#include "journal/writer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

#include "journal/chain_check.hpp"
#include "journal/entree_format.hpp"
#include "journal/entree_reader.hpp"
#include "journal/file_access.hpp"
#include "journal/journal_files.hpp"
#include "journal/test_support.hpp"
#include "journal/text_lines.hpp"

namespace quorv::journal {
namespace {

using testing::joined_lines;
using testing::lines_of;
using testing::read_bytes;
using testing::sample_entry;
using testing::TempFolder;
using testing::write_bytes;

// One run of the guard's writer: the entries wait in the queue, the producer
// goes, and the writer writes them all and ends.
std::shared_ptr<JournalCounters> run_writer(const std::filesystem::path& folder, std::vector<Entree> entries) {
  auto counters = std::make_shared<JournalCounters>();
  JournalChannel channel = make_journal_channel(counters);
  // All entries are queued before the writer takes the first, so one run can hold no more than
  // kJournalQueueCapacity of them; a further offer would be refused and fail here.
  for (Entree& e : entries) EXPECT_TRUE(channel.sender.offer(std::move(e)));
  { JournalSender gone = std::move(channel.sender); }
  // Returns only because the sender is already gone; with a live sender the call would wait for
  // more entries.
  journal_writer_thread(folder, std::move(channel.receiver), counters);
  return counters;
}

// Entries numbered from `first` on, so samples(3, 2) carries on where samples(0, 3) stopped.
// `value_bytes` sets the length of each value and with it the size of the line.
std::vector<Entree> samples(std::size_t first, std::size_t count, std::size_t value_bytes = 6) {
  std::vector<Entree> entries;
  for (std::size_t i = first; i < first + count; ++i) entries.push_back(sample_entry(i, std::string(value_bytes, 'v')));
  return entries;
}

std::filesystem::path live(const TempFolder& folder) { return folder.path() / "journal.jsonl"; }

// The line must hold a readable entry: the parsed result is used without a check, so torn or
// damaged lines are not passed here.
std::string hash_of_line(const std::string& line) { return entree_hash(*deserialize_entree(line)); }

std::string prev_of_line(const std::string& line) { return deserialize_entree(line)->prev; }

TEST(JournalQueue, RefusesWhenFullAndAfterTheWriterEnded) {
  auto counters = std::make_shared<JournalCounters>();
  JournalChannel channel = make_journal_channel(counters);
  for (std::size_t i = 0; i < kJournalQueueCapacity; ++i) ASSERT_TRUE(channel.sender.offer(sample_entry(i)));
  // The queue is full and no writer has run, so this offer is refused at once and counted as lost.
  EXPECT_FALSE(channel.sender.offer(sample_entry(1024)));
  EXPECT_EQ(counters->journal_lost.load(), 1u);
  EXPECT_EQ(counters->journal_written.load(), 0u);

  // The writer ends with entries still waiting: they and every later offer are lost.
  { JournalReceiver gone = std::move(channel.receiver); }
  // One for the refused offer, and a whole queue of entries that went with the receiver.
  EXPECT_EQ(counters->journal_lost.load(), 1u + kJournalQueueCapacity);
  EXPECT_FALSE(channel.sender.offer(sample_entry(1025)));
  EXPECT_EQ(counters->journal_lost.load(), 2u + kJournalQueueCapacity);
}

TEST(JournalWriter, WritesChainedCanonicalLines) {
  TempFolder folder;
  const auto counters = run_writer(folder.path(), samples(0, 5));
  EXPECT_EQ(counters->journal_written.load(), 5u);
  EXPECT_EQ(counters->journal_lost.load(), 0u);

  const std::vector<std::string> lines = lines_of(read_bytes(live(folder)));
  ASSERT_EQ(lines.size(), 5u);
  std::string head;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The six letters match the default value of samples(), so each expected line can be built
    // here without the writer.
    Entree expected = sample_entry(i, "vvvvvv");
    expected.prev = head;
    EXPECT_EQ(lines[i], serialize_entree(expected));
    // Taken after prev is set, from the entry just as it stands in the line; it becomes the prev
    // of the next one.
    head = entree_hash(expected);
  }
  EXPECT_EQ(verify_chain(read_bytes(live(folder))), SealCheck(SealIntact{5}));
}

TEST(JournalWriter, ChainContinuesAcrossRestarts) {
  TempFolder folder;
  run_writer(folder.path(), samples(0, 3));
  // This run shares nothing with the first but the folder, so it can learn the chain's head only
  // from the live file.
  run_writer(folder.path(), samples(3, 2));
  const std::vector<std::string> lines = lines_of(read_bytes(live(folder)));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(prev_of_line(lines[3]), hash_of_line(lines[2]));
  EXPECT_EQ(verify_chain(read_bytes(live(folder))), SealCheck(SealIntact{5}));

  // Without a live file the head is empty; rotated files are not consulted.
  std::filesystem::rename(live(folder), folder.path() / "journal.1.jsonl");
  run_writer(folder.path(), samples(5, 1));
  EXPECT_EQ(prev_of_line(lines_of(read_bytes(live(folder)))[0]), "");
}

TEST(JournalWriter, TornLastLineStaysAloneAndTheChainLinksPastIt) {
  TempFolder folder;
  run_writer(folder.path(), samples(0, 3));
  // The first 40 bytes of a line and no line break, as a write that was interrupted would leave
  // them.
  const std::string cut = serialize_entree(sample_entry(99)).substr(0, 40);
  write_bytes(live(folder), read_bytes(live(folder)) + cut);

  run_writer(folder.path(), samples(3, 2));
  const std::vector<std::string> lines = lines_of(read_bytes(live(folder)));
  // Three entries, the fragment and two more entries: the writer ended the fragment's line before
  // it added its own.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3], cut);
  EXPECT_EQ(prev_of_line(lines[4]), hash_of_line(lines[2]));
  // The fragment neither counts as an entry nor breaks the chain; load_journal below reports it as
  // one unreadable line.
  EXPECT_EQ(verify_chain(read_bytes(live(folder))), SealCheck(SealIntact{5}));
  const JournalLoad load = load_journal(folder.path());
  EXPECT_EQ(load.entries.size(), 5u);
  EXPECT_EQ(load.unreadable, 1u);
}

TEST(JournalWriter, DamagedLinesBeforeTheLastEntryDoNotBreakTheLink) {
  TempFolder folder;
  run_writer(folder.path(), samples(0, 2));
  const std::string written = read_bytes(live(folder));
  std::string damaged = serialize_entree(sample_entry(98));
  // The searched text is 9 bytes long, opening quote of the value included, so the bad byte
  // becomes the first byte of the value. 0xFF occurs nowhere in UTF-8.
  damaged.insert(damaged.find("\"value\":\"") + 9, "\xFF");
  // Damage once ahead of the entries and once after them. Either way the new line has to link to
  // the last line of `written`, the last entry that can be read.
  for (const std::string& garbage : {"\xFF\xFE old damage\n" + written, written + damaged + "\n"}) {
    write_bytes(live(folder), garbage);
    run_writer(folder.path(), samples(2, 1));
    const std::vector<std::string> lines = lines_of(read_bytes(live(folder)));
    EXPECT_EQ(prev_of_line(lines.back()), hash_of_line(lines_of(written).back())) << garbage;
  }
}

TEST(JournalWriter, TornCharacterIsCompletedSoTheFileStaysUtf8) {
  TempFolder folder;
  run_writer(folder.path(), samples(0, 2));
  const std::string before = read_bytes(live(folder));
  // The cuts fall inside characters of two, three, four and three bytes. After 0xF0 the next byte
  // must be 0x90 to 0xBF, after 0xED it must be 0x80 to 0x9F, so no single byte can complete both.
  for (const char* torn : {"{\"value\":\"\xC3", "{\"value\":\"\xE2\x82", "{\"value\":\"\xF0", "{\"value\":\"\xED"}) {
    write_bytes(live(folder), before + torn);
    run_writer(folder.path(), samples(2, 1));
    const std::string after = read_bytes(live(folder));
    EXPECT_TRUE(is_valid_utf8(after)) << torn;
    const std::vector<std::string> lines = lines_of(after);
    // Two entries, the completed fragment on a line of its own, and the new entry, which links
    // past the fragment to lines[1].
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(prev_of_line(lines[3]), hash_of_line(lines[1]));
    EXPECT_EQ(load_journal(folder.path()).entries.size(), 3u);
  }
}

TEST(JournalWriter, EveryEntryWrittenReadsBack) {
  TempFolder folder;
  std::vector<Entree> entries = samples(0, 4);
  // JSON has no way to write NaN or an infinity. They read back below as 0 and as the largest
  // finite float of the same sign.
  entries[0].magnitude = std::numeric_limits<float>::quiet_NaN();
  entries[1].magnitude = std::numeric_limits<float>::infinity();
  entries[2].magnitude = -std::numeric_limits<float>::infinity();
  entries[3].value = "bad \xFF byte";
  entries[3].trace = {Etape{"o", "observe", "k", "\xC3", std::nullopt}};
  run_writer(folder.path(), entries);

  const std::string text = read_bytes(live(folder));
  EXPECT_TRUE(is_valid_utf8(text));
  EXPECT_EQ(verify_chain(text), SealCheck(SealIntact{4}));
  const JournalLoad load = load_journal(folder.path());
  ASSERT_EQ(load.entries.size(), 4u);
  EXPECT_EQ(load.unreadable, 0u);
  EXPECT_EQ(load.entries[0].magnitude, 0.0f);
  EXPECT_EQ(load.entries[1].magnitude, std::numeric_limits<float>::max());
  EXPECT_EQ(load.entries[2].magnitude, -std::numeric_limits<float>::max());
  // The three bytes are U+FFFD, the replacement character, which stands in for the one bad byte.
  EXPECT_EQ(load.entries[3].value, "bad \xEF\xBF\xBD byte");
  EXPECT_EQ(load.entries[3].trace[0].value, "\xEF\xBF\xBD");
}

// The length of the line the writer makes of `entry` chained to `prev`.
std::uint64_t line_length(Entree entry, const std::string& prev) {
  entry.prev = prev;
  // The added byte is the line break. prev is set first because its text is part of the line's
  // length.
  return serialize_entree(entry).size() + 1;
}

TEST(JournalWriter, RotatesOnlyPastTheLimit) {
  for (const std::uint64_t overshoot : {0u, 1u}) {
    TempFolder folder;
    // Unreadable filler: the head stays empty, so the line's length is known.
    const std::uint64_t line = line_length(sample_entry(0), "");
    // Filler and line together reach the limit exactly, or pass it by one byte. With a limit of
    // 1000 and a line of 200, the filler would be 800 or 801 bytes.
    const std::uint64_t filler = kJournalRotationBytes - line + overshoot;
    // The filler ends with a line break; otherwise the writer would first have to end a torn line,
    // and the sum would be off.
    write_bytes(live(folder), std::string(filler - 1, 'x') + "\n");
    run_writer(folder.path(), {sample_entry(0)});
    const auto rotated = file_length(folder.path() / "journal.1.jsonl");
    if (overshoot == 0) {
      EXPECT_EQ(file_length(live(folder)), kJournalRotationBytes);
      EXPECT_FALSE(rotated);
    } else {
      EXPECT_EQ(rotated, filler);
      EXPECT_EQ(file_length(live(folder)), line);
    }
  }
}

TEST(JournalWriter, LineLongerThanTheLimitIsWrittenAlone) {
  TempFolder folder;
  std::vector<Entree> entries = samples(0, 3);
  // The value alone is as long as the limit, so the line around it is longer than a file may
  // normally become.
  entries[1].value.assign(kJournalRotationBytes, 'L');
  run_writer(folder.path(), entries);
  // The first entry has been moved twice, the long one once, and the third is in the live file:
  // the writer rotates before a line that does not fit, not after it.
  EXPECT_EQ(lines_of(read_bytes(folder.path() / "journal.2.jsonl")).size(), 1u);
  const std::vector<std::string> big = lines_of(read_bytes(folder.path() / "journal.1.jsonl"));
  ASSERT_EQ(big.size(), 1u);
  EXPECT_GT(big[0].size(), kJournalRotationBytes);
  EXPECT_EQ(lines_of(read_bytes(live(folder))).size(), 1u);
}

TEST(JournalWriter, SeveralRotationsKeepSixFilesAndOneChain) {
  TempFolder folder;
  const std::size_t per_file = 85;  // entries of about 48 KiB
  // 7 * 85 + 10 = 605 entries. At 85 to a file they fill seven files and begin an eighth, more
  // than the six that are kept.
  const std::size_t total = 7 * per_file + 10;
  const auto counters = run_writer(folder.path(), samples(0, total, 48 * 1024));
  // Counts what was written, including entries whose file has since been deleted.
  EXPECT_EQ(counters->journal_written.load(), total);

  const std::vector<std::filesystem::path> files = list_journal_files(folder.path());
  ASSERT_EQ(files.size(), 6u);
  // Oldest first, with the live file last, so the texts joined in this order form one chain.
  EXPECT_EQ(files.front().filename(), "journal.5.jsonl");
  EXPECT_EQ(files.back().filename(), "journal.jsonl");
  std::string all;
  std::size_t entries = 0;
  for (const std::filesystem::path& file : files) {
    const std::string text = read_bytes(file);
    EXPECT_LE(text.size(), kJournalRotationBytes);
    // A file that begins in the middle of the chain is intact by itself: nothing stands before its
    // first line to check that line's prev against.
    const SealCheck check = verify_chain(text);
    ASSERT_TRUE(std::holds_alternative<SealIntact>(check)) << file;
    entries += std::get<SealIntact>(check).entries;
    all += text;
  }
  EXPECT_LT(entries, total);  // the oldest file was deleted at the last rotation
  ASSERT_EQ(verify_chain(all), SealCheck(SealIntact{entries}));

  // Damage across the file borders is found where the chain breaks.
  const std::vector<std::string> lines = lines_of(all);
  const std::uint64_t border = lines_of(read_bytes(files[0])).size();  // last line of journal.5.jsonl
  std::vector<std::string> changed = lines;
  // The line stays readable but its hash changes, so the break shows one line later, where prev no
  // longer matches.
  changed[border - 1].replace(changed[border - 1].find("vvv"), 1, "w");
  EXPECT_EQ(verify_chain(joined_lines(changed)), SealCheck(SealBroken{border + 1, border + 1}));
  changed = lines;
  // Takes out the first line of journal.4.jsonl. The line after it moves up to border + 1 and
  // names an entry that is gone.
  changed.erase(changed.begin() + static_cast<std::ptrdiff_t>(border));
  EXPECT_EQ(verify_chain(joined_lines(changed)), SealCheck(SealBroken{border + 1, border + 1}));
  changed = lines;
  // The later entry now stands at `border`, and its prev names the entry below it, so the break
  // comes one line earlier than in the two cases above.
  std::swap(changed[border - 1], changed[border]);
  EXPECT_EQ(verify_chain(joined_lines(changed)), SealCheck(SealBroken{border, border}));
}

TEST(JournalWriter, LiveFileGoneWhileRunningIsRecreated) {
  TempFolder folder;
  auto counters = std::make_shared<JournalCounters>();
  JournalChannel channel = make_journal_channel(counters);
  std::thread writer(journal_writer_thread, folder.path(), std::move(channel.receiver), counters);
  const auto wait_for = [&](std::uint64_t written) {
    // The loop gives up after thirty seconds. The comparison after it is for equality, so a count
    // past the target gives false as well.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (counters->journal_written.load() < written && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return counters->journal_written.load() == written;
  };
  ASSERT_TRUE(channel.sender.offer(sample_entry(0)));
  // The first entry has to be in the file before the rename, or it would not be the one moved
  // away.
  ASSERT_TRUE(wait_for(1));
  // Moved away while the writer holds it open, which its delete sharing allows.
  const std::filesystem::path moved = folder.path() / "moved.jsonl";
  std::filesystem::rename(live(folder), moved);
  ASSERT_TRUE(channel.sender.offer(sample_entry(1)));
  ASSERT_TRUE(wait_for(2));
  { JournalSender gone = std::move(channel.sender); }
  writer.join();

  const std::vector<std::string> first = lines_of(read_bytes(moved));
  const std::vector<std::string> lines = lines_of(read_bytes(live(folder)));
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(lines.size(), 1u);
  // A running writer keeps the head of its chain, so the new file links to the entry in the moved
  // one. A writer started without a live file would begin with an empty prev.
  EXPECT_EQ(prev_of_line(lines[0]), hash_of_line(first[0]));
}

}  // namespace
}  // namespace quorv::journal
