#pragma once
// A password in memory: its bytes are overwritten when it is dropped or moved
// from, so no copy lingers in freed memory after its job is done.
#include <string>
#include <string_view>

namespace quorv::sys {

// Overwrites the text's bytes (including a short string's inline buffer) and empties it.
inline void wipe_text(std::string& text) {
  volatile char* bytes = text.data();
  for (std::size_t i = 0; i < text.capacity(); ++i) bytes[i] = 0;
  text.clear();
}

class SecretText {
 public:
  SecretText() = default;
  // Takes the text and wipes the caller's copy.
  static SecretText take(std::string& text) {
    SecretText secret;
    secret.text_.assign(text);
    wipe_text(text);
    return secret;
  }
  SecretText(SecretText&& other) noexcept { take_from(other); }
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      wipe_text(text_);
      take_from(other);
    }
    return *this;
  }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { wipe_text(text_); }

  [[nodiscard]] std::string_view view() const { return text_; }
  [[nodiscard]] bool empty() const { return text_.empty(); }

 private:
  void take_from(SecretText& other) {
    text_.assign(other.text_);
    wipe_text(other.text_);
  }
  std::string text_;
};

}  // namespace quorv::sys
