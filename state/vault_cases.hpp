#pragma once
// The vault's opening and saving cases, run natively with a stand-in data
// protection and under Wine with the system's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "state/vault.hpp"
#include "state/vault_file.hpp"

namespace quorv::state::testing {

namespace fs = std::filesystem;

inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A data folder and a journal folder of their own for each case.
struct Folders {
  fs::path root, data, journal;

  explicit Folders(const std::string& name) {
    root = fs::temp_directory_path() / ("quorv-vault-" + name);
    fs::remove_all(root);
    data = root / "AppData" / "Quorvane";  // created by the opening
    journal = root / "journal";
    fs::create_directories(journal);
  }
  ~Folders() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path vault() const { return data / "baseline.bin"; }
  fs::path witness() const { return journal / "coffre.temoin"; }
};

class VaultCases {
 public:
  explicit VaultCases(VaultEnv env) : env_(std::move(env)) {}

  std::optional<Vault> open(const Folders& f) const { return open_vault_in(f.data, f.journal, env_); }

  // An opened and saved vault, as after a first start.
  Vault saved(const Folders& f) const {
    auto vault = open(f);
    EXPECT_TRUE(vault.has_value());
    EXPECT_TRUE(save_baseline_with(*vault, env_).has_value());
    return *vault;
  }

  // baseline.bin holding `plaintext` protected as a save would.
  void write_vault(const Folders& f, std::string_view plaintext) const {
    fs::create_directories(f.data);
    const auto blob = env_.protect(plaintext);
    ASSERT_TRUE(blob.has_value());
    write_bytes(f.vault(), build_vault_file(*blob));
  }

  void run_all() const {
    first_start();
    erased();
    unreadable();
    modified_and_kept_aside();
    folder_moved_aside();
    rolled_back_and_replaced();
    intact();
    counters_saturate();
  }

  void first_start() const {
    Folders f("first");
    fs::remove_all(f.journal);
    const auto vault = open(f);
    ASSERT_TRUE(vault.has_value());
    EXPECT_EQ(vault->status, VaultStatus::first);
    EXPECT_EQ(vault->baseline.sessions, 1u);
    EXPECT_EQ(vault->baseline.identite.size(), 32u);
    EXPECT_EQ(vault->baseline.identite.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_FALSE(vault->keep_old_file);
    EXPECT_TRUE(fs::is_directory(f.data));

    Folders empty_journal("first-empty-journal");
    write_bytes(empty_journal.journal / "journal.jsonl", "");
    EXPECT_EQ(open(empty_journal)->status, VaultStatus::first);
  }

  void erased() const {
    {
      Folders f("erased-witness");
      saved(f);
      fs::remove(f.vault());
      EXPECT_EQ(open(f)->status, VaultStatus::erased);
    }
    {
      Folders f("erased-journal");
      write_bytes(f.journal / "journal.2.jsonl", "{}\n");
      EXPECT_EQ(open(f)->status, VaultStatus::erased);
    }
  }

  void unreadable() const {
    Folders f("unreadable");
    const Vault original = saved(f);
    const std::string good = read_bytes(f.vault());
    const std::string blob(*vault_blob(good));
    const std::string header_length_beyond = std::string("\xff\x00\x00\x00", 4) + good.substr(4);
    std::string version_two = good;
    version_two.replace(4, 13, R"({"version":2})");
    std::string blob_damaged = good;
    blob_damaged[blob_damaged.size() / 2 + 10] ^= 0x20;
    const struct {
      const char* what;
      std::string bytes;
    } files[] = {
        {"empty file", ""},
        {"header length beyond the file", header_length_beyond},
        {"version 2", version_two},
        {"blob refused by the data protection", build_vault_file("not a protected blob")},
        {"blob altered", blob_damaged},
    };
    for (const auto& c : files) {
      write_bytes(f.vault(), c.bytes);
      const auto vault = open(f);
      ASSERT_TRUE(vault.has_value());
      EXPECT_EQ(vault->status, VaultStatus::unreadable) << c.what;
      EXPECT_NE(vault->install_key, original.install_key) << c.what;
      EXPECT_NE(vault->baseline.identite, original.baseline.identite) << c.what;
      EXPECT_EQ(vault->baseline.sessions, 1u) << c.what;
      EXPECT_TRUE(vault->keep_old_file) << c.what;
    }
    // Decrypts and is sealed, but too short or not a valid record.
    InstallKey key;
    key.fill(7);
    for (const std::string& plaintext : {std::string(63, 'k'), build_sealed_content(key, R"({"programs":{}})")}) {
      write_vault(f, plaintext);
      EXPECT_EQ(open(f)->status, VaultStatus::unreadable) << plaintext.size();
    }
  }

  void modified_and_kept_aside() const {
    Folders f("modified");
    Vault original = saved(f);
    // One byte of the record changed under the old seal.
    std::string content = build_sealed_content(original.install_key, serialize_baseline(original.baseline));
    content[content.find("\"sessions\":1") + 11] = '9';
    write_vault(f, content);
    const std::string tampered = read_bytes(f.vault());

    auto vault = open(f);
    ASSERT_TRUE(vault.has_value());
    EXPECT_EQ(vault->status, VaultStatus::modified);
    EXPECT_NE(vault->install_key, original.install_key);
    EXPECT_NE(vault->baseline.identite, original.baseline.identite);
    EXPECT_TRUE(vault->keep_old_file);

    ASSERT_TRUE(save_baseline_with(*vault, env_).has_value());
    const fs::path aside = f.data / dated_aside_name(env_.now_ms());
    ASSERT_TRUE(fs::exists(aside));
    EXPECT_EQ(read_bytes(aside), tampered);
    ASSERT_TRUE(save_baseline_with(*vault, env_).has_value());  // once only: a second copy would collide
    EXPECT_EQ(read_bytes(aside), tampered);

    const auto reopened = open(f);
    EXPECT_EQ(reopened->status, VaultStatus::intact);
    EXPECT_EQ(reopened->baseline.identite, vault->baseline.identite);
  }

  // A folder where the vault file goes is read as unreadable, then moved
  // aside whole so that the vault can be saved again.
  void folder_moved_aside() const {
    Folders f("folder");
    fs::create_directories(f.vault() / "inside");
    write_bytes(f.vault() / "inside" / "x.txt", "x");
    auto vault = open(f);
    ASSERT_TRUE(vault.has_value());
    EXPECT_EQ(vault->status, VaultStatus::unreadable);
    EXPECT_TRUE(vault->keep_old_file);

    ASSERT_TRUE(save_baseline_with(*vault, env_).has_value());
    const fs::path aside = f.data / dated_aside_name(env_.now_ms());
    EXPECT_EQ(read_bytes(aside / "inside" / "x.txt"), "x");
    EXPECT_EQ(open(f)->status, VaultStatus::intact);
  }

  void rolled_back_and_replaced() const {
    Folders f("rolled-back");
    Vault vault = saved(f);
    const std::string older = read_bytes(f.vault());
    ASSERT_TRUE(save_baseline_with(vault, env_).has_value());
    write_bytes(f.vault(), older);
    const auto rolled = open(f);
    ASSERT_TRUE(rolled.has_value());
    EXPECT_EQ(rolled->status, VaultStatus::rolled_back);
    EXPECT_EQ(rolled->baseline.generation, 1u);
    EXPECT_EQ(rolled->install_key, vault.install_key);
    EXPECT_FALSE(rolled->keep_old_file);

    Folders other("replaced-other");
    saved(other);
    write_bytes(f.vault(), read_bytes(other.vault()));
    const auto replaced = open(f);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->status, VaultStatus::replaced);
    EXPECT_NE(replaced->baseline.identite, vault.baseline.identite);
  }

  void intact() const {
    Folders f("intact");
    Vault vault = saved(f);
    vault.baseline.language = "de";
    vault.baseline.programs["p"] = 5;
    ASSERT_TRUE(save_baseline_with(vault, env_).has_value());
    EXPECT_EQ(read_bytes(f.witness()), R"({"identite":")" + vault.baseline.identite + R"(","generation":2})");
    EXPECT_FALSE(fs::exists(f.data / "baseline.tmp"));
    EXPECT_FALSE(fs::exists(f.journal / "coffre.tmp"));

    const auto reopened = open(f);
    ASSERT_TRUE(reopened.has_value());
    EXPECT_EQ(reopened->status, VaultStatus::intact);
    EXPECT_EQ(reopened->install_key, vault.install_key);
    EXPECT_EQ(reopened->baseline.language, "de");
    EXPECT_EQ(reopened->baseline.programs.at("p"), 5u);
    EXPECT_EQ(reopened->baseline.sessions, 2u);
    EXPECT_EQ(reopened->baseline.generation, 2u);

    fs::remove(f.witness());
    EXPECT_EQ(open(f)->status, VaultStatus::intact);
    write_bytes(f.witness(), "{not json");
    EXPECT_EQ(open(f)->status, VaultStatus::intact);
  }

  void counters_saturate() const {
    Folders f("saturate");
    Vault vault = saved(f);
    vault.baseline.sessions = UINT64_MAX;
    vault.baseline.generation = UINT64_MAX;
    ASSERT_TRUE(save_baseline_with(vault, env_).has_value());
    EXPECT_EQ(vault.baseline.generation, UINT64_MAX);
    const auto reopened = open(f);
    ASSERT_TRUE(reopened.has_value());
    EXPECT_EQ(reopened->status, VaultStatus::intact);
    EXPECT_EQ(reopened->baseline.sessions, UINT64_MAX);
    EXPECT_EQ(reopened->baseline.generation, UINT64_MAX);
  }

 private:
  VaultEnv env_;
};

}  // namespace quorv::state::testing
