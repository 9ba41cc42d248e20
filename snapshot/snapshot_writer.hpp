#pragma once
// A streaming JSON writer for the state snapshot: members and items go
// straight into one text, commas placed by the writer, numbers and strings in
// the journal's exact forms (shortest round trip, ".0" on whole floats, null
// for non-finite ones).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::substrate {

class SnapshotWriter {
 public:
  explicit SnapshotWriter(std::string &out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();

  // A member's name; the next value written is its value. Names are the
  // writer's own constants and need no escape.
  void key(std::string_view name);

  void u64(std::uint64_t value);
  void f32(float value);
  void f64(double value);
  void boolean(bool value);
  void string(std::string_view text);
  void null();

  void u64(const std::optional<std::uint64_t> &value);
  void f32(const std::optional<float> &value);
  void string_or_null(const std::optional<std::string> &text);
  void string_or_null(const std::optional<std::string_view> &text);

  // Shorthands for a member and its value.
  void member_u64(std::string_view name, std::uint64_t value) { key(name), u64(value); }
  void member_f32(std::string_view name, float value) { key(name), f32(value); }
  void member_f64(std::string_view name, double value) { key(name), f64(value); }
  void member_bool(std::string_view name, bool value) { key(name), boolean(value); }
  void member_string(std::string_view name, std::string_view text) { key(name), string(text); }

  // Bytes written so far.
  [[nodiscard]] std::size_t size() const { return out_.size(); }

 private:
  static constexpr std::size_t kMaxDepth = 16;

  // The comma before an item that is not the first of its container.
  void mark_item();
  // The comma before a value that is not the first of its container, unless a
  // key already placed it.
  void before_value();
  void open(char bracket);
  void close(char bracket);

  std::string &out_;
  std::array<bool, kMaxDepth> has_item_{};
  std::size_t depth_ = 0;
  bool after_key_ = false;
};

}  // namespace quorv::substrate
