#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "organs/folder_watch.hpp"
#include "tests/support/wait.hpp"

namespace quorv::organs {
namespace {
namespace fs = std::filesystem;

// Notifications arrive a moment after the change, however busy the machine:
// the wait is for them, and CTest's time-out ends a test whose notification
// never comes.
template <typename Condition>
void wait_for(Condition condition) {
  testing::wait_until("the folder's news", condition, std::chrono::milliseconds(10));
}

bool names(const FolderNews& news, const std::string& name) { return std::ranges::count(news.names, name) > 0; }

class SystemFolderWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("quorv-folder-watch-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "Documents");
  }
  void TearDown() override {
    watch.reset();  // before the folders go
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  static void write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  }

  fs::path root_;
  std::shared_ptr<FolderWatch> watch = system_folder_watch();
};

TEST_F(SystemFolderWatch, AChangeBetweenTwoTakesIsNamed) {
  const std::vector<fs::path> folders{root_ / "Documents"};
  ASSERT_TRUE(watch->take_news(folders)[0].unknown) << "a watch just set has missed what came before";
  write(root_ / "Documents" / "0a1b2c.docx", "changed");
  FolderNews news;
  wait_for([&] {
    news = watch->take_news(folders)[0];
    return news.unknown || names(news, "0a1b2c.docx");
  });
  EXPECT_FALSE(news.unknown);
}

TEST_F(SystemFolderWatch, RecordsLostToAFullBufferMakeTheNewsUnknown) {
  watch = system_folder_watch(64);  // room for one short record
  const std::vector<fs::path> folders{root_ / "Documents"};
  (void)watch->take_news(folders);
  for (int i = 0; i < 20; ++i) write(root_ / "Documents" / ("file-with-a-long-name-" + std::to_string(i)), "x");
  wait_for([&] { return watch->take_news(folders)[0].unknown; });
}

TEST_F(SystemFolderWatch, AFolderThatCannotBeWatchedIsUnknownAtEveryTake) {
  const std::vector<fs::path> folders{root_ / "missing", root_ / "Documents"};
  for (int take = 0; take < 3; ++take) EXPECT_TRUE(watch->take_news(folders)[0].unknown) << take;
  EXPECT_FALSE(watch->take_news(folders)[1].unknown);
}

TEST_F(SystemFolderWatch, AFolderReplacedUnderItsNameIsWatchedAtItsPathAgain) {
  const std::vector<fs::path> folders{root_ / "Documents", root_};
  (void)watch->take_news(folders);
  fs::rename(root_ / "Documents", root_ / "Documents.old");
  fs::create_directories(root_ / "Documents");
  // The rename is told in the folder above; the watch of the old folder
  // followed it away and is set again on the new one.
  wait_for([&] { return watch->take_news(folders)[0].unknown; });
  // The folder's creation may be told after its rename: the watch is set
  // again until the news above has nothing more to say.
  wait_for([&] { return !watch->take_news(folders)[0].unknown; });
  write(root_ / "Documents.old" / "old.txt", "x");
  write(root_ / "Documents" / "new.txt", "x");
  FolderNews news;
  wait_for([&] {
    news = watch->take_news(folders)[0];
    return news.unknown || names(news, "new.txt");
  });
  EXPECT_FALSE(news.unknown);
  EXPECT_FALSE(names(news, "old.txt"));
}

}  // namespace
}  // namespace quorv::organs
