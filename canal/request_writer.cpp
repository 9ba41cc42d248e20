/*
 * Turns a Request into compact JSON and sends it as one frame. serialize_request visits the
 * request with Write, handing it the variant's name found by index. Messages without fields come
 * out as a bare quoted name; the others pass their fields to a short-lived StructWriter, which
 * appends to the same string. The names written here must match the reader's field tables, or
 * parse_request would skip them as unknown.
 */
#include <charconv>

#include "canal/frame.hpp"
#include "canal/json_text.hpp"
#include "canal/request.hpp"

namespace quorv::canal {
namespace {

// Writes `{"Name":{` … `}}` around the fields, each field after the first led by a comma.
class StructWriter {
 public:
  StructWriter(std::string& out, std::string_view variant) : out_(out) {
    out_ += "{\"";
    out_ += variant;
    out_ += "\":{";
  }
  // Closes the struct and the object around it. The text is complete only once the writer is gone.
  ~StructWriter() { out_ += "}}"; }

  void number(std::string_view name, std::uint64_t value) {
    key(name);
    // The largest 64-bit value has 20 digits, so to_chars always has room.
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  }
  template <class T>
  void number(std::string_view name, const std::optional<T>& value) {
    if (value)
      number(name, static_cast<std::uint64_t>(*value));
    else
      null(name);
  }
  void boolean(std::string_view name, bool value) {
    key(name);
    out_ += value ? "true" : "false";
  }
  void text(std::string_view name, std::string_view value) {
    key(name);
    append_json_string(out_, value);
  }
  void text(std::string_view name, const std::optional<std::string>& value) {
    if (value)
      text(name, std::string_view(*value));
    else
      null(name);
  }
  template <class T>
  void list(std::string_view name, const std::vector<T>& values) {
    key(name);
    out_ += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out_ += ',';
      out_ += std::to_string(static_cast<std::uint64_t>(values[i]));
    }
    out_ += ']';
  }

 private:
  void null(std::string_view name) {
    key(name);
    out_ += "null";
  }
  void key(std::string_view name) {
    // Nulls pass through here too, so they take part in the comma rule.
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += name;
    out_ += "\":";
  }
  std::string& out_;
  bool first_ = true;
};

struct Write {
  std::string& out;
  std::string_view name;

  // Catches the types with no overload below, as an exact non-template match is preferred. A new
  // struct with fields but no overload would still compile and be written as its bare name.
  template <class Unit>
  void operator()(const Unit&) {
    out += '"';
    out += name;
    out += '"';
  }
  void operator()(const requests::Answer& r) {
    StructWriter w(out, name);
    w.number("pid", r.pid);
    w.boolean("mine", r.mine);
    w.boolean("remember", r.remember);
    w.text("mot_de_passe", r.mot_de_passe);
  }
  // The temporary lives until the end of the statement, so its closing braces follow the field.
  // The string_view is spelled out because a plain string converts equally well to both text
  // overloads.
  void operator()(const requests::Forget& r) { StructWriter(out, name).text("key", std::string_view(r.key)); }
  void operator()(const requests::Excepter& r) {
    StructWriter w(out, name);
    w.number("pid", r.pid);
    w.text("mot_de_passe", r.mot_de_passe);
  }
  void operator()(const requests::Verrou& r) {
    StructWriter w(out, name);
    w.text("ancien", r.ancien);
    w.text("nouveau", r.nouveau);
  }
  void operator()(const requests::ResponseSetting& r) {
    StructWriter w(out, name);
    w.boolean("armed", r.armed);
    w.boolean("enforce", r.enforce);
  }
  void operator()(const requests::Temoin& r) { StructWriter(out, name).number("jours", r.jours); }
  void operator()(const requests::Pieges& r) { StructWriter(out, name).boolean("actifs", r.actifs); }
  void operator()(const requests::DistressCombo& r) {
    StructWriter w(out, name);
    w.number("modifiers", r.modifiers);
    w.number("vk", r.vk);
  }
  void operator()(const requests::Clip& r) {
    StructWriter w(out, name);
    w.list("clues", r.clues);
    w.number("owner", r.owner);
    w.number("writes", r.writes);
  }
  void operator()(const requests::Presence& r) {
    StructWriter w(out, name);
    w.number("idle_ms", r.idle_ms);
    w.number("foreground", r.foreground);
    w.list("windows", r.windows);
  }
};

}  // namespace

std::string serialize_request(const Request& request) {
  std::string out;
  std::visit(Write{out, kRequestVariantNames[request.index()]}, request);
  return out;
}

std::expected<void, ChannelError> send_request(ByteStream& stream, const Request& request) {
  const std::string body = serialize_request(request);
  // A body of exactly kMaxFrameBytes still goes through.
  if (body.size() > kMaxFrameBytes) return std::unexpected(ChannelError::unreadable());
  return write_frame(stream, body);
}

}  // namespace quorv::canal
