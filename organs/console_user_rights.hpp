#pragma once
// File work in the user's folders runs with the console user's rights when a
// token is to be had, so the system account's rights are never lent to a path
// the user prepared.

namespace quorv::organs {

class ConsoleUserRights {
 public:
  ConsoleUserRights();
  ~ConsoleUserRights();
  ConsoleUserRights(const ConsoleUserRights&) = delete;
  ConsoleUserRights& operator=(const ConsoleUserRights&) = delete;

 private:
  bool impersonating_ = false;
};

}  // namespace quorv::organs
