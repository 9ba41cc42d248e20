#include <gtest/gtest.h>

#include "app/quorv-app/exports/export_stamp.hpp"
#include "app/quorv-app/exports/folder_picker.hpp"

namespace quorv::exports {
namespace {

TEST(DialogTitle, CutToTwoHundredCharactersNeverInsideOne) {
  const std::string e_acute = "\xC3\xA9";
  const std::string euro = "\xE2\x82\xAC";
  std::string many_accents;
  for (int i = 0; i < 250; ++i) many_accents += e_acute;
  // Bytes and characters differ here: 250 two-byte accents shrink to 200 characters, thus 400
  // bytes, while 199 letters and the three-byte euro sign reach the limit at 202 bytes.
  const struct {
    std::string titre;
    std::string shown;
  } cases[] = {
      {std::string(250, 'a'), std::string(200, 'a')},
      {many_accents, many_accents.substr(0, 400)},
      {std::string(199, 'a') + euro + "bcd", std::string(199, 'a') + euro},
      {std::string(200, 'a'), std::string(200, 'a')},
      {"Choisir un dossier", "Choisir un dossier"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(dialog_title(c.titre), c.shown) << c.titre.size();
}

TEST(OpeningFolder, RememberedWhileItIsADirectoryElseDocumentsElseNone) {
  const std::filesystem::path remembered = "/d/chosen";
  const std::filesystem::path profile = "/users/ana";
  const auto exists = [](const std::filesystem::path&) { return true; };
  const auto gone = [](const std::filesystem::path&) { return false; };
  EXPECT_EQ(opening_folder(remembered, exists, profile), remembered);
  EXPECT_EQ(opening_folder(remembered, gone, profile), profile / "Documents");
  EXPECT_EQ(opening_folder(std::nullopt, exists, profile), profile / "Documents");
  EXPECT_EQ(opening_folder(remembered, gone, std::nullopt), std::nullopt);
  EXPECT_EQ(opening_folder(std::nullopt, exists, std::nullopt), std::nullopt);
}

TEST(ExportStamp, FourteenDigitsOfUtcTimeWithoutMilliseconds) {
  // The trailing 089 milliseconds are dropped, not rounded.
  EXPECT_EQ(export_stamp(1'772'600'767'089), "20260304050607");
  EXPECT_EQ(export_stamp(0), "19700101000000");
  // The last millisecond of the year 9999, after which a year no longer fits in four digits.
  EXPECT_EQ(export_stamp(253'402'300'799'999), "99991231235959");
}

}  // namespace
}  // namespace quorv::exports
