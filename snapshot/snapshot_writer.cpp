/*
 * Appends JSON tokens straight to the caller's string and works out from a flag per nesting level
 * whether a comma is due. Scalars and opening brackets both go through before_value, while key
 * places the comma for its whole member and makes the value after it skip that step. Calls must
 * come in JSON order, with each key followed by one value or container.
 */
#include "snapshot/snapshot_writer.hpp"

#include "journal/json_out.hpp"

namespace quorv::substrate {

void SnapshotWriter::mark_item() {
  // At depth 0 there is no container, so a top-level value gets no comma.
  if (depth_ == 0 || depth_ > kMaxDepth) return;
  if (has_item_[depth_ - 1]) out_.push_back(',');
  has_item_[depth_ - 1] = true;
}

void SnapshotWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  mark_item();
}

void SnapshotWriter::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  // Containers at the same depth share one slot, so it is cleared on opening; in [[1],[2]] the
  // second inner array would otherwise start with a comma left over from the first.
  if (depth_ < kMaxDepth) has_item_[depth_] = false;
  ++depth_;
}

void SnapshotWriter::close(char bracket) {
  out_.push_back(bracket);
  if (depth_ > 0) --depth_;
}

void SnapshotWriter::begin_object() { open('{'); }
void SnapshotWriter::end_object() { close('}'); }
void SnapshotWriter::begin_array() { open('['); }
void SnapshotWriter::end_array() { close(']'); }

void SnapshotWriter::key(std::string_view name) {
  mark_item();
  out_.push_back('"');
  out_.append(name);
  out_ += "\":";
  after_key_ = true;
}

void SnapshotWriter::u64(std::uint64_t value) {
  before_value();
  journal::append_json_unsigned(out_, value);
}

void SnapshotWriter::f32(float value) {
  before_value();
  journal::append_json_number(out_, value);
}

void SnapshotWriter::f64(double value) {
  before_value();
  journal::append_json_number(out_, value);
}

void SnapshotWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void SnapshotWriter::string(std::string_view text) {
  before_value();
  journal::append_json_string(out_, text);
}

void SnapshotWriter::null() {
  before_value();
  out_ += "null";
}

void SnapshotWriter::u64(const std::optional<std::uint64_t> &value) { value ? u64(*value) : null(); }
void SnapshotWriter::f32(const std::optional<float> &value) { value ? f32(*value) : null(); }
void SnapshotWriter::string_or_null(const std::optional<std::string> &text) { text ? string(*text) : null(); }
void SnapshotWriter::string_or_null(const std::optional<std::string_view> &text) { text ? string(*text) : null(); }

}  // namespace quorv::substrate
