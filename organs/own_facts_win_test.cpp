/*
 * Checks the token readings against the live test process, so the results depend on the account
 * and on the test program's file name.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "organs/own_facts.hpp"
#include "sys/own_program.hpp"

namespace quorv::organs {
namespace {

TEST(OwnFacts, TheGuardsTokenUnderThisSystem) {
  // Every process runs as an elevated administrator here.
  EXPECT_EQ(token_elevation(GetCurrentProcess()), TokenElevation::Elevated);
  const auto level = integrity_level();
  ASSERT_TRUE(level.has_value());
  EXPECT_GE(*level, 0x3000u);
  // A null process handle makes OpenProcessToken fail, which must read as Unknown.
  EXPECT_EQ(token_elevation(nullptr), TokenElevation::Unknown);
  const auto self = sys::own_program_path();
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(self->filename(), "quorv_organs_tests.exe");
}

}  // namespace
}  // namespace quorv::organs
