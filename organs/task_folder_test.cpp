/*
 * Runs the walk on real folders under the temporary directory and checks the attribute rule on
 * bare numbers. Each fixture test works in a root named after itself, so tests do not see one
 * another's files.
 */
#include "organs/task_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/support/symbolic_link.hpp"

namespace quorv::organs {
namespace {

class TaskFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("quorv-tasks-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run cut short leaves its folder behind, and its files would show up in the lists.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void task(const std::filesystem::path& relative) {
    std::filesystem::create_directories((root_ / relative).parent_path());
    // The stream is a temporary, closed at the end of the statement, so the file is on disk before
    // the walk starts.
    std::ofstream(root_ / relative) << "<Task/>";
  }

  std::filesystem::path root_;
};

TEST_F(TaskFolder, NestedTasksAreNamedAsTheSchedulerNamesThem) {
  task("Update");
  task("Vendor/Update");
  task("Vendor/Deep/Cleanup");
  std::filesystem::create_directories(root_ / "Empty");
  std::vector<std::string> paths = list_task_folder(root_);
  // The walk keeps the order of the file system's listing, which is not fixed; sorting makes the
  // comparison hold anywhere.
  std::ranges::sort(paths);
  // "Empty" is missing from the list: a folder that is walked into adds only what lies in it.
  EXPECT_EQ(paths, (std::vector<std::string>{"\\Update", "\\Vendor\\Deep\\Cleanup", "\\Vendor\\Update"}));
  EXPECT_TRUE(list_task_folder(root_ / "missing").empty());
}

TEST_F(TaskFolder, StopsAtFourThousandPaths) {
  std::filesystem::create_directories(root_ / "Many");
  // The files lie one level down, so the limit is met inside the recursion and has to stop the
  // outer walk too.
  for (int n = 0; n < 5000; ++n) std::ofstream(root_ / "Many" / std::to_string(n));
  EXPECT_EQ(list_task_folder(root_).size(), kMaxTaskPaths);
}

TEST_F(TaskFolder, AFolderPastTheDepthLimitIsListedAndNotWalked) {
  std::filesystem::path deep;
  std::string expected;
  // Builds 34 nested folders but expects a name of 32: the 32nd is listed, and Job below it is not
  // reached.
  for (std::size_t level = 0; level < kMaxTaskFolderDepth + 2; ++level) {
    deep /= "d";
    if (level < kMaxTaskFolderDepth) expected += "\\d";
  }
  task(deep / "Job");
  EXPECT_EQ(list_task_folder(root_), std::vector<std::string>{expected});
}

TEST_F(TaskFolder, ALinkedFolderIsListedOnceAndNotFollowed) {
  task("Inside/Job");
  const auto link = quorv::testing::SymbolicLink::to_folder(root_ / "Inside", root_ / "Loop",
                                                            quorv::testing::LinkSeen::by_handle_or_tag);
  // Making a link can need a privilege on Windows; without it there is nothing to test.
  if (!link) GTEST_SKIP() << link.error();
  std::vector<std::string> paths = list_task_folder(root_);
  std::ranges::sort(paths);
  // Following the link would add "\Loop\Job".
  EXPECT_EQ(paths, (std::vector<std::string>{"\\Inside\\Job", "\\Loop"}));
}

TEST(WalksInto, OnlyDirectoriesThatAreNoNameSurrogates) {
  constexpr std::uint32_t kDirectory = 0x10, kReparse = 0x400, kFile = 0x20;
  constexpr std::uint32_t kMountPoint = 0xA0000003, kSymlink = 0xA000000C, kCloudFile = 0x9000001A;
  struct Case {
    std::uint32_t attributes, tag;
    bool walked;
  };
  // The cloud tag 0x9000001A has bit 0x20000000 clear and is walked, the two 0xA... tags have it
  // set. The last case is refused for lacking the directory bit, whatever its tag.
  for (const Case& c : {Case{kDirectory, 0, true}, Case{kFile, 0, false},
                        Case{kDirectory | kReparse, kMountPoint, false}, Case{kDirectory | kReparse, kSymlink, false},
                        Case{kDirectory | kReparse, kCloudFile, true}, Case{kFile | kReparse, kSymlink, false}})
    EXPECT_EQ(walks_into(c.attributes, c.tag), c.walked) << std::hex << c.attributes << " " << c.tag;
}

}  // namespace
}  // namespace quorv::organs
