/*
 * Checks the password rules, the record text and the work of a lock job, all on the calling
 * thread. Records are built by hand around one derived key, and each bad row breaks one rule, so a
 * refusal can be traced to it. The worker test then makes a record through work_lock_job and feeds
 * it to password_matches.
 */
#include "state/verrou_record.hpp"

#include <gtest/gtest.h>

#include "state/verrou_worker.hpp"
#include "sys/pbkdf2.hpp"

namespace quorv::state {
namespace {

std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(PasswordLength, CountsCharactersNotBytes) {
  // Multi-byte letters tell the two counts apart: seven é are 14 bytes yet too short, and 128
  // times 日 are 384 bytes yet accepted.
  const struct {
    std::string password;
    bool ok;
  } cases[] = {{"1234567", false},
               {"12345678", true},
               {repeat("é", 8), true},
               {repeat("é", 7), false},
               {repeat("日", 128), true},
               {repeat("日", 129), false},
               {"", false}};
  for (const auto& c : cases) EXPECT_EQ(password_length_ok(c.password), c.ok) << c.password;
}

TEST(VerrouRecord, OnlyWellFormedRecordsMatch) {
  const std::string salt8 = "0102030405060708";
  const std::string key =
      sys::to_hex(*sys::pbkdf2_sha256("correct horse", std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}, 1000));
  const std::string good = "pbkdf2-sha256$1000$" + salt8 + "$" + key;
  const struct {
    std::string what;
    std::string record;
    bool matches;
  } cases[] = {
      {"good", good, true},
      {"plus sign", "pbkdf2-sha256$+1000$" + salt8 + "$" + key, true},
      {"999 iterations", "pbkdf2-sha256$999$" + salt8 + "$" + key, false},
      {"7-byte salt", "pbkdf2-sha256$1000$01020304050607$" + key, false},
      {"31-byte key", "pbkdf2-sha256$1000$" + salt8 + "$" + key.substr(2), false},
      {"fifth field", good + "$00", false},
      {"other scheme", "pbkdf2-sha1$1000$" + salt8 + "$" + key, false},
      {"odd salt", "pbkdf2-sha256$1000$0102030405060708a$" + key, false},
      {"above 10000000", "pbkdf2-sha256$10000001$" + salt8 + "$" + key, false},
  };
  for (const auto& c : cases) EXPECT_EQ(password_matches("correct horse", c.record), c.matches) << c.what;
  EXPECT_FALSE(password_matches("correct horsE", good));
  std::string upper = good;
  for (char& ch : upper)
    if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
  // The loop also raised letters of the scheme, which is compared exactly, so its 13 characters
  // are put back; only the hex digits stay in upper case.
  upper.replace(0, 13, "pbkdf2-sha256");
  EXPECT_TRUE(password_matches("correct horse", upper));
}

TEST(LockWorker, ANewRecordCarriesTheCountTheSaltAndTheKey) {
  LockJob job;
  job.kind = LockJob::Kind::Change;
  std::string typed = "correct horse";
  job.nouveau = sys::SecretText::take(typed);
  EXPECT_TRUE(typed.empty());
  const auto outcome = work_lock_job(job, kVerrouIterations, sys::random_bytes);
  const auto* replaced = std::get_if<Replaced>(&outcome);
  ASSERT_TRUE(replaced && replaced->record);
  EXPECT_FALSE(replaced->had_record);
  // 13 for the scheme, 6 for the count, 32 for the salt, 64 for the key and 3 dollar signs make
  // 118.
  EXPECT_EQ(replaced->record->size(), 118u);
  EXPECT_TRUE(replaced->record->starts_with("pbkdf2-sha256$600000$"));
  EXPECT_TRUE(password_matches("correct horse", *replaced->record));

  // The job now has a record but no current password, so it is refused before a salt is drawn.
  job.record = replaced->record;
  EXPECT_TRUE(std::holds_alternative<PasswordRefused>(work_lock_job(job, 1000, sys::random_bytes)))
      << "a change needs the current password";
  const auto no_random = [](std::span<std::uint8_t>) { return false; };
  // Without a record the password check is skipped, so the job reaches the failing random source.
  job.record.reset();
  EXPECT_TRUE(std::holds_alternative<WorkFailed>(work_lock_job(job, 1000, no_random)));
}

}  // namespace
}  // namespace quorv::state
