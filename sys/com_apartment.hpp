#pragma once
// The calling thread in a single-threaded COM apartment while the object lives,
// as the shell's dialogs and launches want it (Windows only).

namespace quorv::sys {

class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  // Entered here; false when COM refused, for instance on a thread already in
  // the multithreaded apartment, which then stays in it.
  [[nodiscard]] bool entered() const { return entered_; }

 private:
  bool entered_;
};

}  // namespace quorv::sys
