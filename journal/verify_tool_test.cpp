#include "journal/verify_tool.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "journal/dossier.hpp"
#include "journal/test_support.hpp"
#include "textes/catalogue.hpp"

namespace quorv::journal {
namespace {

using testing::TempFolder;
using testing::testdata;

std::vector<std::string> printed_lines(const std::string& folder, int& code) {
  std::ostringstream out;
  code = run_verify_tool(folder, "1.0.5", out);
  return testing::lines_of(out.str());
}

std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

TEST(VerifyTool, FiveLinesInTheDossierLanguage) {
  const std::string folder = utf8(testdata("dossier_broken"));  // its manifest says lang: en
  int code = -1;
  const std::vector<std::string> lines = printed_lines(folder, code);
  EXPECT_EQ(code, 1);
  const std::string title = textes::lookup_text("en", "doc.v_title", {"1.0.5"});
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], title);
  EXPECT_EQ(lines[1], std::string(std::max<std::size_t>(20, title.size()), '-'));
  EXPECT_EQ(lines[2],
            textes::lookup_text("en", "doc.label_value", {textes::lookup_text("en", "doc.v_folder"), folder}));
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], render_dossier_verdict(DossierBroken{4, 4}, "en"));
}

TEST(VerifyTool, ExitCodes) {
  TempFolder empty;
  const struct {
    std::string folder;
    int code;
  } cases[] = {
      {utf8(testdata("dossier_ok")), 0},
      {utf8(testdata("dossier_modified")), 1},
      {utf8(testdata("dossier_broken")), 1},
      {utf8(empty.path()), 1},
  };
  for (const auto& c : cases) {
    int code = -1;
    printed_lines(c.folder, code);
    EXPECT_EQ(code, c.code) << c.folder;
  }
}

TEST(VerifyTool, FolderNameOutsideAscii) {
  TempFolder parent;
  const std::filesystem::path folder = parent.path() / std::filesystem::path(u8"dossier-\u00e9t\u00e9-\u65e5");
  std::filesystem::copy(testdata("dossier_ok"), folder);
  int code = -1;
  const std::vector<std::string> lines = printed_lines(utf8(folder), code);
  EXPECT_EQ(code, 0);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[4], render_dossier_verdict(DossierOk{5}, "fr"));
}

}  // namespace
}  // namespace quorv::journal
