/*
 * Pins the pipe names, the path comparison and the channel error texts to literal values. Each
 * table row is one case, and a failing row prints its input.
 */
#include "canal/pipe_name.hpp"

#include <gtest/gtest.h>

#include "canal/channel_error.hpp"
#include "canal/pipe.hpp"

namespace quorv::canal {
namespace {

// The names are written out, not computed, so a change to the domain text, the hashing order or
// the digest's cut fails here.
TEST(PipeName, DerivedFromTheMachineIdentity) {
  const struct {
    std::string id;
    std::string name;
  } cases[] = {
      {"machine-inconnue", R"(\\.\pipe\qrvs-706346e535b6749f)"},
      {"", R"(\\.\pipe\qrvs-7d3120378902b657)"},  // the domain text alone
      {"4c4c4544-0042-3510-8051-b4c04f4d3732", R"(\\.\pipe\qrvs-6674fadbd048094a)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pipe_name_for(c.id), c.name) << c.id;
    EXPECT_EQ(pipe_name_for(c.id).size(), 30u);
  }
}

// Letter case, a trailing separator and a `..` segment must each still count as a difference.
TEST(SamePath, OnlySeparatorsAreFolded) {
  const struct {
    std::string_view a, b;
    bool same;
  } cases[] = {
      {R"(C:\Quorvane\Quorvane.exe)", "C:/Quorvane/Quorvane.exe", true},
      {R"(C:\Quorvane\Quorvane.exe)", R"(c:\quorvane\quorvane.exe)", false},
      {R"(C:\Quorvane\)", R"(C:\Quorvane)", false},
      {R"(C:\a\..\b.exe)", R"(C:\b.exe)", false},
      {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST(ChannelError, DisplayTexts) {
  EXPECT_EQ(ChannelError::unreachable().text(), "substrat injoignable");
  EXPECT_EQ(ChannelError::busy().text(), "canal deja occupe");
  EXPECT_EQ(ChannelError::closed().text(), "canal ferme");
  EXPECT_EQ(ChannelError::unreadable().text(), "message illisible");
  EXPECT_EQ(ChannelError::refused("x").text(), "le systeme a refuse : x");
  EXPECT_EQ(ChannelError::io("y").text(), "canal : y");
}

}  // namespace
}  // namespace quorv::canal
