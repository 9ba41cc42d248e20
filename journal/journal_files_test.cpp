/*
 * Checks the choice of the journal folder's path, the listing order of journal files, and loading
 * from a folder with blank and damaged lines. The path cases run on a made-up environment and a
 * single yes-or-no answer about the disk, while the file cases write real files into a temporary
 * folder.
 */
#include "journal/journal_files.hpp"

#include <gtest/gtest.h>

#include <map>

#include "journal/entree_format.hpp"
#include "journal/journal_folder.hpp"
#include "journal/test_support.hpp"

namespace quorv::journal {
namespace {

using testing::sample_entry;
using testing::TempFolder;
using testing::write_bytes;

// Runs the path choice with a map as the environment. A name missing from the map is unset, while
// one mapped to an empty string is set but empty, and the cases need both. The only directory that
// can exist is C:\ProgramData.
std::optional<std::string> folder_for(const std::map<std::string, std::string>& environment, bool c_program_data) {
  return journal_folder_path(
      [&](const char* name) -> std::optional<std::string> {
        const auto it = environment.find(name);
        if (it == environment.end()) return std::nullopt;
        return it->second;
      },
      [&](const std::string& path) { return c_program_data && path == "C:\\ProgramData"; });
}

// Each case isolates one step of the fallback. An empty ProgramData gives way to ALLUSERSPROFILE,
// and "F:/\" loses both trailing separators to become "F:". The SystemDrive case with no
// C:\ProgramData on disk still gets a path, because only the last fallback asks whether the
// directory exists.
TEST(JournalFolder, BaseFolderSources) {
  const struct {
    std::map<std::string, std::string> environment;
    bool c_program_data;
    std::optional<std::string> expected;
  } cases[] = {
      {{{"ProgramData", "D:\\PD"}, {"ALLUSERSPROFILE", "E:\\AU"}}, true, "D:\\PD\\Quorvane\\journal"},
      {{{"ProgramData", "D:\\PD\\"}}, false, "D:\\PD\\Quorvane\\journal"},
      {{{"ProgramData", ""}, {"ALLUSERSPROFILE", "E:\\AU"}}, true, "E:\\AU\\Quorvane\\journal"},
      {{{"SystemDrive", "C:\\"}}, false, "C:\\ProgramData\\Quorvane\\journal"},
      {{{"SystemDrive", "F:/\\"}}, true, "F:\\ProgramData\\Quorvane\\journal"},
      {{{"SystemDrive", ""}}, true, "C:\\ProgramData\\Quorvane\\journal"},
      {{}, true, "C:\\ProgramData\\Quorvane\\journal"},
      {{}, false, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(folder_for(c.environment, c.c_program_data), c.expected);
}

TEST(JournalFiles, ListedOldestFirst) {
  TempFolder folder;
  EXPECT_TRUE(list_journal_files(folder.path()).empty());
  // journal.6.jsonl lies past the five rotated files and must be left out, as must other.jsonl.
  // The files are written empty, so this also pins that an empty file is listed.
  for (const char* name : {"journal.jsonl", "journal.2.jsonl", "journal.1.jsonl", "journal.6.jsonl", "other.jsonl"})
    write_bytes(folder.path() / name, "");
  std::vector<std::string> names;
  for (const auto& path : list_journal_files(folder.path())) names.push_back(path.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"journal.2.jsonl", "journal.1.jsonl", "journal.jsonl"}));
}

TEST(JournalFiles, LoadSkipsBlankLinesCountsDamagedOnesAndKeepsLoadingOrder) {
  TempFolder folder;
  Entree older = sample_entry(1);
  // `older` and `newer` share `ms` 500, so only the loading order, rotated file before live file,
  // can put `older` first.
  older.ms = 500;
  older.value = "older";
  Entree newer = sample_entry(2);
  newer.ms = 500;
  newer.value = "newer";
  Entree first = sample_entry(3);
  first.ms = 100;
  write_bytes(folder.path() / "journal.1.jsonl", serialize_entree(older) + "\n");
  // The first three lines are blank, the third holding a no-break space and an ideographic space
  // before its carriage return. The last entry has no line feed and must still be read.
  write_bytes(folder.path() / "journal.jsonl", "\n   \t\n\xC2\xA0\xE3\x80\x80\r\n{\"at\":\"damaged\n" +
                                                   serialize_entree(newer) + "\r\n" + serialize_entree(first));
  // One byte that is not UTF-8 costs its own line only, even inside an entry's text.
  Entree kept = sample_entry(4);
  kept.ms = 50;
  std::string damaged = serialize_entree(sample_entry(5));
  // The 9 is the length of `"value":"`, so the bad byte becomes the first byte of the value's
  // text.
  damaged.insert(damaged.find("\"value\":\"") + 9, "\xFF");
  write_bytes(folder.path() / "journal.2.jsonl", serialize_entree(kept) + "\nbad \xFF\n" + damaged + "\n");

  const JournalLoad load = load_journal(folder.path());
  // The three are the cut-off `{"at":"damaged` line, the `bad` line and the entry with the
  // inserted byte.
  EXPECT_EQ(load.unreadable, 3u);
  ASSERT_EQ(load.entries.size(), 4u);
  EXPECT_EQ(load.entries[0], kept);
  EXPECT_EQ(load.entries[1], first);
  EXPECT_EQ(load.entries[2].value, "older");
  EXPECT_EQ(load.entries[3].value, "newer");
}

}  // namespace
}  // namespace quorv::journal
