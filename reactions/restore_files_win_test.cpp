// The restore on the real file system. Wine has no shadow copies, so folders
// stand in for the copies' roots; each is tied to its drive by its volume's
// serial number as a real copy is.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "reactions/restore_files.hpp"
#include "responses/volumes.hpp"
#include "sys/utf.hpp"
#include "tests/support/symbolic_link.hpp"

namespace quorv::substrate {
namespace {

namespace fs = std::filesystem;

void write_file(const std::string& path, std::string_view bytes) {
  fs::create_directories(fs::path(sys::widen(path)).parent_path());
  std::ofstream(fs::path(sys::widen(path)), std::ios::binary) << bytes;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(fs::path(sys::widen(path)), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RestoreOnDisk : public ::testing::Test {
 protected:
  RestoreOnDisk() {
    fs::remove_all(c_base);
    fs::remove_all(z_base);
    write_file(doc, "now");
  }
  ~RestoreOnDisk() override {
    fs::remove_all(c_base);
    fs::remove_all(z_base);
  }

  // The folder standing in for copy n, on drive C: unless placed elsewhere.
  std::string root(std::uint32_t n) const {
    const auto other = roots_elsewhere.find(n);
    if (other != roots_elsewhere.end()) return other->second;
    return sys::path_utf8(c_base / ("copy" + std::to_string(n))) + "\\";
  }
  // The file's earlier version kept in copy n.
  void keep_version(std::uint32_t n, std::string_view bytes) {
    write_file(responses::shadow_path_for(doc, root(n)).value(), bytes);
  }
  RestoreTally restore(const std::vector<std::string>& paths) {
    return restore_from_copies(paths, {3, 9}, *system_restore_files([this](std::uint32_t n) { return root(n); }));
  }
  std::string beside(std::string_view name) const { return sys::path_utf8(c_base / "docs") + "\\" + std::string(name); }

  const fs::path c_base = fs::temp_directory_path() / "quorv-restore-test";
  const fs::path z_base = fs::path(L"Z:\\tmp") / ("quorv-restore-test-" + std::to_string(GetCurrentProcessId()));
  const std::string doc = sys::path_utf8(c_base / "docs" / "a.txt");
  std::map<std::uint32_t, std::string> roots_elsewhere;
};

TEST_F(RestoreOnDisk, NewestCopyFirstThenOlderAndNeverOverTheUsersFiles) {
  ASSERT_TRUE(doc.starts_with("C:\\")) << doc;
  keep_version(3, "older");
  keep_version(9, "newer");
  EXPECT_EQ(restore({doc}), (RestoreTally{.restored = 1, .files = 1}));
  EXPECT_EQ(read_file(beside("a.restaure-9.txt")), "newer");
  EXPECT_EQ(restore({doc}), (RestoreTally{.restored = 1, .files = 1}));
  EXPECT_EQ(read_file(beside("a.restaure-3.txt")), "older");
  EXPECT_EQ(restore({doc}), (RestoreTally{.files = 1, .no_version = 1}));
  EXPECT_EQ(read_file(doc), "now");
}

TEST_F(RestoreOnDisk, AnExistingFileUnderTheNameIsKept) {
  keep_version(3, "older");
  keep_version(9, "newer");
  write_file(beside("a.restaure-9.txt"), "mine");
  EXPECT_EQ(restore({doc}).restored, 1u);
  EXPECT_EQ(read_file(beside("a.restaure-9.txt")), "mine");
  EXPECT_EQ(read_file(beside("a.restaure-3.txt")), "older");
  // The copy itself refuses a taken name, whatever was checked before it.
  const auto files = system_restore_files([this](std::uint32_t n) { return root(n); });
  EXPECT_FALSE(files->copy_to_new(responses::shadow_path_for(doc, root(9)).value(), beside("a.restaure-9.txt")));
  EXPECT_EQ(read_file(beside("a.restaure-9.txt")), "mine");
}

TEST_F(RestoreOnDisk, ACopyOfAnotherVolumeIsNeverTaken) {
  // Copy 9 lies on Z:, a volume of its own serial number, holding the same relative path.
  roots_elsewhere[9] = sys::path_utf8(z_base / "copy9") + "\\";
  keep_version(9, "from Z");
  const auto files = system_restore_files([this](std::uint32_t n) { return root(n); });
  ASSERT_EQ(files->copy_drive(9), "Z:");
  EXPECT_EQ(restore({doc}), (RestoreTally{.files = 1, .no_version = 1}));
  EXPECT_FALSE(fs::exists(fs::path(sys::widen(beside("a.restaure-9.txt")))));
}

TEST_F(RestoreOnDisk, DevicePathsAreRestoredOnTheirDrive) {
  keep_version(9, "newer");
  const responses::DeviceMap& map = responses::dos_device_map();
  const auto c = std::ranges::find(map, std::string("C:"), &responses::DeviceMapEntry::drive);
  ASSERT_NE(c, map.end());
  const RestoreTally tally = restore({c->device + doc.substr(2), "\\Device\\NoSuchVolume\\a.txt"});
  EXPECT_EQ(tally, (RestoreTally{.restored = 1, .files = 2, .untranslatable = 1}));
  EXPECT_EQ(read_file(beside("a.restaure-9.txt")), "newer");
}

TEST_F(RestoreOnDisk, ALinkInsideACopyIsNotFollowed) {
  keep_version(3, "older");
  write_file(sys::path_utf8(c_base / "elsewhere" / "docs" / "a.txt"), "planted");
  // Copy 9's folder on the way to the file is a link to a folder holding a.txt.
  const std::string linked_folder = responses::shadow_path_for(sys::path_utf8(c_base / "docs"), root(9)).value();
  fs::create_directories(fs::path(sys::widen(linked_folder)).parent_path());
  const auto link = quorv::testing::SymbolicLink::to_folder(c_base / "elsewhere" / "docs", sys::widen(linked_folder),
                                                            quorv::testing::LinkSeen::by_handle_or_tag);
  if (!link) GTEST_SKIP() << link.error();
  EXPECT_EQ(restore({doc}).restored, 1u);
  EXPECT_EQ(read_file(beside("a.restaure-3.txt")), "older");
  EXPECT_FALSE(fs::exists(fs::path(sys::widen(beside("a.restaure-9.txt")))));
}

}  // namespace
}  // namespace quorv::substrate
