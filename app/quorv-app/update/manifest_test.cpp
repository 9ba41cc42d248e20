/*
 * Checks the manifest reader on tables of JSON texts, one for forms that must yield a given record
 * and one for forms that must yield none. Most texts come from one valid manifest with members
 * appended, so a case differs from an accepted text in a single respect. The case name is printed
 * when a comparison fails.
 */
#include "app/quorv-app/update/manifest.hpp"

#include <gtest/gtest.h>

namespace quorv::update {
namespace {

const std::string kInstaller = R"({"url":"https://h/x","sha256":"ab","octets":7})";

// The extra text lands after the installer and inside the root object, so it must begin with a
// comma.
std::string manifest(const std::string& extra_members) {
  return R"({"v":1,"produit":"quorvane","version":"1.0.6","emis_ms":5,"installeur":)" + kInstaller + extra_members +
         "}";
}

TEST(ManifestReading, AcceptedForms) {
  // An absent min_supportee and the "" in the array of six both give this same record.
  const Manifeste base{1, "quorvane", "1.0.6", "", 5, {"https://h/x", "ab", 7}, ""};
  Manifeste with_notes = base;
  with_notes.notes = "n";
  with_notes.min_supportee = "1.0.1";
  const struct {
    const char* name;
    std::string json;
    Manifeste expected;
  } cases[] = {
      {"object", manifest(""), base},
      {"unknown members skipped, repeats inside them too", manifest(R"(,"x":{"a":1,"a":2},"y":[{"b":1,"b":2}])"), base},
      {"optional members", manifest(R"(,"notes":"n","min_supportee":"1.0.1")"), with_notes},
      {"white space around", " \n" + manifest("") + "\r\n ", base},
      {"array of six", R"([1,"quorvane","1.0.6","",5,["https://h/x","ab",7]])", base},
      {"array of seven", R"([1,"quorvane","1.0.6","1.0.1",5,)" + kInstaller + R"(,"n"])", with_notes},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_manifest(c.json), c.expected) << c.name;
}

// Optional members may be missing but not null. 4294967296 is 2^32, one above what `v` can hold.
// The 128 arrays sit inside the root object, making 129 levels, and the 500,000 deep text must be
// refused without exhausting the stack.
TEST(ManifestReading, RefusedForms) {
  const struct {
    const char* name;
    std::string json;
  } cases[] = {
      {"version twice", manifest(R"(,"version":"1.0.7")")},
      {"installer member twice", R"({"v":1,"produit":"quorvane","version":"1","emis_ms":5,)"
                                 R"("installeur":{"url":"u","sha256":"s","octets":1,"url":"u"}})"},
      {"installer member twice in array form",
       R"([1,"quorvane","1","",5,{"url":"u","sha256":"s","octets":1,"octets":2}])"},
      {"notes null", manifest(R"(,"notes":null)")},
      {"min_supportee null", manifest(R"(,"min_supportee":null)")},
      {"missing emis_ms", R"({"v":1,"produit":"quorvane","version":"1","installeur":)" + kInstaller + "}"},
      {"v negative", R"({"v":-1,"produit":"quorvane","version":"1","emis_ms":5,"installeur":)" + kInstaller + "}"},
      {"v above 32 bits",
       R"({"v":4294967296,"produit":"quorvane","version":"1","emis_ms":5,"installeur":)" + kInstaller + "}"},
      {"octets fractional", R"([1,"quorvane","1","",5,["u","s",1.5]])"},
      {"array of five", R"([1,"quorvane","1","",5])"},
      {"array of eight", R"([1,"quorvane","1","",5,["u","s",1],"n","x"])"},
      {"installer array of two", R"([1,"quorvane","1","",5,["u","s"]])"},
      {"trailing characters", manifest("") + "x"},
      {"not an object", R"("quorvane")"},
      {"nested past the limit", manifest(R"(,"x":)" + std::string(128, '[') + std::string(128, ']'))},
      {"nested 500,000 deep", manifest(R"(,"x":)" + std::string(500'000, '[') + std::string(500'000, ']'))},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_manifest(c.json), std::nullopt) << c.name;
}

}  // namespace
}  // namespace quorv::update
