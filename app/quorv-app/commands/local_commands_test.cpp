// The process list's order and merging, the installed documents and the
// guard's start-mode text.
#include <gtest/gtest.h>

#include <fstream>

#include "app/quorv-app/commands/installed_document.hpp"
#include "app/quorv-app/commands/program_list.hpp"
#include "app/quorv-app/commands/start_mode.hpp"

namespace quorv::app {
namespace {

// Pids 900 and 120 share the key "notepad.exe"; the pid breaks the tie, so 120 comes first and 900
// is dropped as its duplicate. Pids 0 and 4 fall below the limit and 12 has no name.
TEST(ProgramList, SortsMergesAndDropsTheSystemsOwn) {
  const std::vector<ProgramEntry> kept = arrange_programs({
      {900, "Notepad.exe"},
      {4, "System"},
      {0, "[System Process]"},
      {7, "b.exe"},
      {120, "notepad.exe"},
      {9, "A.exe"},
      {12, ""},
      {30, "notepad.exe.bak"},
      {40, "\xC3\x89t\xC3\xA9.exe"},  // "Été.exe"
      {41, "\xC3\xA9t\xC3\xA9.exe"},  // "été.exe": only the accent's case differs, both stay
      {50, "quorv-guard.exe"},        // the product's own programs are never offered
      {51, "Quorvane.exe"},
      {52, "QUORV-APP.EXE"},
      {53, "\xCE\xA3\xCE\x91\xCE\xA3 (1).exe"},  // "ΣΑΣ (1).exe" sorts by its final sigma
      {54, "\xCF\x83\xCE\xB1\xCF\x82z.exe"},     // "σαςz.exe"
  });
  // Order is by the bytes of the lower-cased name, so names starting with 0xC3 follow the ASCII
  // ones and those starting with 0xCF come last. Pids 53 and 54 share the bytes up to the final
  // sigma, CF 82; then a blank (0x20) sorts before "z" (0x7A).
  const std::vector<ProgramEntry> expected = {
      {9, "A.exe"},
      {7, "b.exe"},
      {120, "notepad.exe"},
      {30, "notepad.exe.bak"},
      {40, "\xC3\x89t\xC3\xA9.exe"},
      {41, "\xC3\xA9t\xC3\xA9.exe"},
      {53, "\xCE\xA3\xCE\x91\xCE\xA3 (1).exe"},
      {54, "\xCF\x83\xCE\xB1\xCF\x82z.exe"},
  };
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(programs_json({{9, "A.exe"}}).dump(), R"([{"pid":9,"nom":"A.exe"}])");
  // An empty list must still be a JSON array, not null.
  EXPECT_EQ(programs_json({}).dump(), "[]");
}

// Gives each test its own folder, named after the test, so that two tests never see each other's
// files. The path handed to the reader ends in a Quorvane.exe that is never created: only its
// folder counts.
class InstalledDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("quorv-documents-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted earlier run may have left.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  // Binary mode keeps "\r\n" and the raw bytes as given. The temporary stream closes at the end of
  // the statement, so the file is complete before it is read.
  void write(const char* name, std::string_view bytes) { std::ofstream(folder / name, std::ios::binary) << bytes; }
  std::expected<std::string, std::string> read(std::string_view name) {
    return read_installed_document(name, folder / "Quorvane.exe");
  }
  std::filesystem::path folder;
};

TEST_F(InstalledDocument, OnlyTheFourExactNamesAreRead) {
  // Where file names ignore case, both writes reach one file and the second wins; elsewhere there
  // are two files. Either way LICENCE.txt holds "upper".
  write("licence.txt", "lower");
  write("LICENCE.txt", "upper");
  for (std::string_view name : {"licence.txt", "sub/LICENCE.txt", "../LICENCE.txt", "LICENCE.TXT", ""}) {
    EXPECT_EQ(read(name).error(), "document inconnu") << name;
  }
  // No disk at all for an unknown name, and no program folder for a known one.
  EXPECT_EQ(read_installed_document("licence.txt", std::nullopt).error(), "document inconnu");
  // The name is judged before the program's path, hence a different error from the line above for
  // the same missing path.
  EXPECT_EQ(read_installed_document("LICENCE.txt", std::nullopt).error(), "emplacement du programme introuvable");
  EXPECT_EQ(read("LICENCE.txt").value(), "upper");
}

TEST_F(InstalledDocument, MarksAreStrippedAndOtherEncodingsRefused) {
  // Both leading byte order marks go, while the one at the end stays as text.
  write("LICENCE.txt", "\xEF\xBB\xBF\xEF\xBB\xBFLicence \xC3\xA9\r\nfin\xEF\xBB\xBF");
  EXPECT_EQ(read("LICENCE.txt").value(), "Licence \xC3\xA9\r\nfin\xEF\xBB\xBF");
  write("CONFIDENTIALITE.txt", "Confidentialit\xE9");  // Windows-1252
  // A lone 0xE9 at the end is an unfinished UTF-8 sequence; the refusal reads the same as for the
  // file below, which was never written.
  EXPECT_EQ(read("CONFIDENTIALITE.txt").error(), "document absent de cette installation");
  EXPECT_EQ(read("CONDITIONS-DE-VENTE.txt").error(), "document absent de cette installation");
  // An empty file counts as present and gives an empty text, not an error.
  write("LICENCES-TIERCES.txt", "");
  EXPECT_EQ(read("LICENCES-TIERCES.txt").value(), "");
}

// Every document the about page offers is shipped, in UTF-8, with the name
// the page asks for.
TEST(ShippedDocuments, TheFourAreReadableAsTheConsoleReadsThem) {
  const std::filesystem::path console = std::filesystem::path(QUORV_LEGAL_DIR) / "Quorvane.exe";
  for (std::string_view name :
       {"LICENCE.txt", "CONFIDENTIALITE.txt", "LICENCES-TIERCES.txt", "CONDITIONS-DE-VENTE.txt"}) {
    const auto text = read_installed_document(name, console);
    // Stops at the first unreadable document, since the checks below dereference the text.
    ASSERT_TRUE(text.has_value()) << name << ": " << text.error();
    EXPECT_TRUE(text->starts_with("QUORVANE 1.0")) << name;
    EXPECT_GT(text->size(), 1000u) << name;
  }
}

// The no-break space (C2 A0) is trimmed like a plain blank, blanks inside the text stay, and the
// invalid byte FF becomes U+FFFD (EF BF BD).
TEST(StartMode, TheGuardsWordTrimmedOrUnknown) {
  struct Case {
    std::optional<std::string> output;
    std::string reply;
  } cases[] = {
      {"absent\n", "absent"},
      {"\xC2\xA0 avec-windows\r\n", "avec-windows"},
      {"a la demande", "a la demande"},
      {" \t\n", "inconnu"},
      {"", "inconnu"},
      {std::nullopt, "inconnu"},
      {"x\xFFy", "x\xEF\xBF\xBDy"},
  };
  for (const Case& c : cases) EXPECT_EQ(start_mode_reply(c.output), c.reply) << c.output.value_or("(none)");
}

}  // namespace
}  // namespace quorv::app
