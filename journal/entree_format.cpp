/*
 * Writes an entry as the one JSON text that serves both as its journal line and as the input of
 * its hash. append_entree puts the members in a fixed order, and the hash functions digest those
 * bytes. Any change of order, spacing or number format therefore changes the hashes, and with them
 * the links that entries hold in prev.
 */
#include "journal/entree_format.hpp"

#include <span>

#include "journal/json_out.hpp"
#include "sys/sha256.hpp"

namespace quorv::journal {
namespace {

// The name goes out unescaped, so it must be plain text without quotes or backslashes, as the
// literals here are.
void append_member(std::string& out, std::string_view name) {
  out.push_back('"');
  out.append(name);
  out += "\":";
}

void append_text_member(std::string& out, std::string_view name, std::string_view text) {
  append_member(out, name);
  append_json_string(out, text);
}

void append_trace(std::string& out, const std::vector<Etape>& trace) {
  out.push_back('[');
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const Etape& step = trace[i];
    if (i > 0) out.push_back(',');
    out.push_back('{');
    append_text_member(out, "organ", step.organ);
    out.push_back(',');
    append_text_member(out, "evidence", step.evidence);
    out.push_back(',');
    append_text_member(out, "key", step.key);
    out.push_back(',');
    append_text_member(out, "value", step.value);
    // Presence is tested, not the value: node 0 is written, an absent node leaves the member out.
    if (step.node) {
      out.push_back(',');
      append_member(out, "node");
      append_json_unsigned(out, *step.node);
    }
    out.push_back('}');
  }
  out.push_back(']');
}

}  // namespace

// Appends without clearing, so a caller can gather several entries in one buffer.
void append_entree(std::string& out, const Entree& entry) {
  out.push_back('{');
  append_text_member(out, "at", entry.at);
  out.push_back(',');
  append_member(out, "ms");
  append_json_unsigned(out, entry.ms);
  out.push_back(',');
  append_text_member(out, "session", entry.session);
  out.push_back(',');
  append_member(out, "tick");
  append_json_unsigned(out, entry.tick);
  out.push_back(',');
  append_text_member(out, "verdict", entry.verdict);
  out.push_back(',');
  append_text_member(out, "organ", entry.organ);
  out.push_back(',');
  append_text_member(out, "key", entry.key);
  out.push_back(',');
  append_text_member(out, "value", entry.value);
  out.push_back(',');
  append_member(out, "magnitude");
  append_json_number(out, entry.magnitude);
  if (!entry.priority.empty()) {
    out.push_back(',');
    append_text_member(out, "priority", entry.priority);
  }
  if (!entry.trace.empty()) {
    out.push_back(',');
    append_member(out, "trace");
    append_trace(out, entry.trace);
  }
  out.push_back(',');
  // Written even when empty, and last, so its leading comma needs no condition.
  append_text_member(out, "prev", entry.prev);
  out.push_back('}');
}

std::string serialize_entree(const Entree& entry) {
  std::string out;
  out.reserve(256);
  append_entree(out, entry);
  return out;
}

std::string entree_hash(const Entree& entry) { return canonical_text_hash(serialize_entree(entry)); }

std::string canonical_text_hash(std::string_view canonical_text) {
  const sys::Sha256Digest digest = sys::sha256(canonical_text);
  // Half of the 32-byte digest is kept: 16 bytes at two digits each give 32 characters.
  return sys::to_hex(std::span(digest).first(16));
}

}  // namespace quorv::journal
