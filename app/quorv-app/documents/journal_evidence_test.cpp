/*
 * Runs journal_evidence on temporary folders filled with small journal files and checks the
 * summary and its JSON reply. chained_text writes the well-formed parts; damage is added by hand
 * as plain words, foreign JSON or a byte that is not UTF-8. The tests set two views side by side:
 * the figures, which cover the entries of all files together, and the seals, which are judged file
 * by file.
 */
#include "app/quorv-app/documents/journal_evidence.hpp"

#include <gtest/gtest.h>

#include "app/quorv-app/documents/test_entries.hpp"

namespace quorv::documents {
namespace {

using testing::chained_text;
using testing::entry;
using testing::write_file;

TEST(JournalEvidence, NoFolderAndEmptyFolderReplies) {
  // The full dump pins the names, the order and the empty value of each member, including null for
  // the program count.
  const nlohmann::ordered_json none = journal_summary_json(journal_evidence(std::nullopt));
  EXPECT_EQ(none.dump(),
            R"({"disponible":false,"repertoire":"","fichiers":[],"octets":0,"entrees":0,"illisibles":0,"debut":"",)"
            R"("fin":"","duree_secondes":0,"sessions":0,"session_secondes":0,"programmes_observes":null,"normal":0,)"
            R"("notice":0,"suspect":0,"organes":[],"gels":{"poses":0,"refuses_protege":0,"refuses_autre":0,)"
            R"("rendus_par_utilisateur":0,"rendus_sans_temoin":0,"rendus_a_l_arret":0,"rendus_au_demarrage":0,)"
            R"("sans_reponse":0,"arretes_par_utilisateur":0},"accords":{"retenus":0,"accordes_avance":0,"refuses":0,)"
            R"("oublies":0}})");

  testing::TempFolder folder("evidence-empty");
  // An empty folder differs from a missing one by disponible and the folder path, while the file
  // list stays empty.
  const nlohmann::ordered_json empty = journal_summary_json(journal_evidence(folder.path()));
  EXPECT_TRUE(empty["disponible"].get<bool>());
  EXPECT_FALSE(empty["repertoire"].get<std::string>().empty());
  EXPECT_TRUE(empty["fichiers"].empty());
  EXPECT_TRUE(empty["programmes_observes"].is_null());
}

TEST(JournalEvidence, SealsPerFileAndFiguresOfTheWholeJournal) {
  testing::TempFolder folder("evidence-files");
  // Oldest file: sessions A then B; the live file: A again, a broken link on its third line.
  write_file(folder.path() / "journal.2.jsonl",
             chained_text({entry(10'000, "R", "normal", "event.held_and_asking", "", "A"),
                           entry(20'000, "R", "suspect", "event.hold_released_on_stop", "3", "B"),
                           entry(30'000, "R", "notice", "event.exception_granted", "2", "B")}));
  write_file(folder.path() / "journal.1.jsonl", "not json\n\xff\n");
  std::string live = chained_text({entry(40'000, "P", "normal", "event.consent_remembered", "", "A"),
                                   entry(50'000, "P", "normal", "event.hold_released_on_stop", "", "A")});
  live += "\r\nplain words\n";
  live += chained_text({entry(70'000, "Q", "normal", "event.x", "", "A")});
  write_file(folder.path() / "journal.jsonl", live);
  write_file(folder.path() / "journal.3.jsonl", "garbage\n{\"at\":1}\n");

  const JournalSummary summary = journal_evidence(folder.path());
  ASSERT_EQ(summary.fichiers.size(), 4u);
  // Files are listed from the oldest, which has the highest number, to the live one. journal.3 has
  // lines but no entry, so it reads as "vide" and not as broken.
  const struct {
    const char* nom;
    const char* sceau;
    std::uint64_t entrees;
    std::uint64_t ligne;
  } seals[] = {{"journal.3.jsonl", "vide", 0, 0},
               {"journal.2.jsonl", "intacte", 3, 0},
               {"journal.1.jsonl", "rompue", 0, 2},
               {"journal.jsonl", "rompue", 3, 5}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(summary.fichiers[i].nom, seals[i].nom);
    EXPECT_EQ(summary.fichiers[i].sceau, seals[i].sceau) << seals[i].nom;
    EXPECT_EQ(summary.fichiers[i].entrees, seals[i].entrees) << seals[i].nom;
    EXPECT_EQ(summary.fichiers[i].sceau_ligne, seals[i].ligne) << seals[i].nom;
  }
  EXPECT_EQ(summary.fichiers[1].octets, testing::read_file(folder.path() / "journal.2.jsonl").size());
  EXPECT_EQ(summary.octets, summary.fichiers[0].octets + summary.fichiers[1].octets + summary.fichiers[2].octets +
                                summary.fichiers[3].octets);

  const nlohmann::ordered_json reply = journal_summary_json(summary);
  // 3 entries from journal.2 and 3 from the live file: a broken seal does not remove its file's
  // entries from the figures.
  EXPECT_EQ(reply["entrees"], 6);
  EXPECT_EQ(reply["illisibles"], 5);  // two in journal.3, two in journal.1 (one not UTF-8), "plain words"
  EXPECT_EQ(reply["sessions"], 2);
  // The last entry belongs to session A, which began in journal.2 at 10'000 ms, so the session
  // spans files: (70'000 - 10'000) / 1000 = 60. The same two entries bound the whole journal.
  EXPECT_EQ(reply["session_secondes"], 60);
  EXPECT_EQ(reply["duree_secondes"], 60);
  EXPECT_EQ(reply["normal"], 4);
  EXPECT_EQ(reply["notice"], 1);
  EXPECT_EQ(reply["suspect"], 1);
  EXPECT_EQ(reply["organes"].dump(),
            R"([{"organe":"R","normal":1,"notice":1,"suspect":1},{"organe":"P","normal":2,"notice":0,"suspect":0},)"
            R"({"organe":"Q","normal":1,"notice":0,"suspect":0}])");
  EXPECT_EQ(reply["gels"]["poses"], 1);
  // Value "3" in journal.2 adds 3 and the empty value in the live file adds 1.
  EXPECT_EQ(reply["gels"]["rendus_a_l_arret"], 4);
  EXPECT_EQ(reply["accords"]["retenus"], 1);
  EXPECT_EQ(reply["accords"]["accordes_avance"], 2);
}

// The figures and the file's seal read the file by the same rule: line by line.
TEST(JournalEvidence, ALineThatIsNotUtf8CostsItsLineAndBreaksTheSealThere) {
  testing::TempFolder folder("evidence-damaged");
  std::string text =
      chained_text({entry(10'000, "R", "normal", "event.a", "", "A"), entry(20'000, "R", "normal", "event.b", "", "A"),
                    entry(30'000, "R", "normal", "event.c", "", "A")});
  // Places the bad byte inside the key of the second entry, leaving the lines around it intact.
  text.insert(text.find("event.b"), "\xFF");
  write_file(folder.path() / "journal.jsonl", text);

  const JournalSummary summary = journal_evidence(folder.path());
  EXPECT_EQ(summary.stats.entrees, 2u);
  EXPECT_EQ(summary.illisibles, 1u);
  ASSERT_EQ(summary.fichiers.size(), 1u);
  EXPECT_EQ(summary.fichiers[0].sceau, "rompue");
  EXPECT_EQ(summary.fichiers[0].sceau_ligne, 2u);
  EXPECT_EQ(summary.fichiers[0].entrees, 1u);
}

TEST(JournalEvidence, OrgansOfEqualTotalKeepNameOrder) {
  // P and Q both total 5, but with different verdicts, so the tie is on the sum and not on the
  // normal count.
  std::vector<OrganCounts> organs{{"P", 5, 0, 0}, {"Q", 2, 3, 0}, {"R", 9, 0, 0}};
  const nlohmann::ordered_json list = organes_json(organs);
  EXPECT_EQ(list[0]["organe"], "R");
  EXPECT_EQ(list[1]["organe"], "P");
  EXPECT_EQ(list[2]["organe"], "Q");
}

}  // namespace
}  // namespace quorv::documents
