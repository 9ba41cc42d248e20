#pragma once
// Tests that let the guard plant files in the user's folders run only in a
// sandboxed Wine prefix: a new prefix links Desktop, Documents ... to the real
// home folder, and Wine hides the links from the program.
#include <optional>
#include <string>

namespace quorv::testing {

// Why the user folders are not safe to plant in (one leads out of the
// prefix); none when every one is a real folder of its own.
std::optional<std::string> unsandboxed_user_folder();

}  // namespace quorv::testing

// Ends the test (or set-up) with a clear failure outside a sandboxed prefix.
#define QUORV_ASSERT_SANDBOXED()                                                                  \
  do {                                                                                            \
    if (const auto quorv_why = ::quorv::testing::unsandboxed_user_folder()) FAIL() << *quorv_why; \
  } while (0)
