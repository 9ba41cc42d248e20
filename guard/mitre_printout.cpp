/*
 * Builds the Markdown table, the summary and the list of organs without a technique as one string,
 * and prints nothing itself. Texts binds the catalogue and language once, so each lookup needs
 * only a key.
 */
#include "guard/mitre_printout.hpp"

#include <initializer_list>
#include <span>

#include "textes/mitre_coverage.hpp"

namespace quorv::guard {
namespace {

constexpr std::size_t kLabelColumn = 24;

class Texts {
 public:
  // Keeps a reference and a view, so both arguments must outlive the object.
  Texts(const textes::TextCatalogue& catalogue, std::string_view language)
      : catalogue_(catalogue), language_(language) {}

  std::string operator()(std::string_view key, std::initializer_list<std::string_view> args = {}) const {
    return textes::lookup_in(catalogue_, language_, key, std::span(args.begin(), args.size()));
  }
  std::string key(std::string_view family, std::string_view word) const { return (*this)(std::string(family) += word); }

 private:
  const textes::TextCatalogue& catalogue_;
  std::string_view language_;
};

// Characters, not bytes: labels in Chinese or Japanese line up too.
std::size_t character_count(std::string_view utf8) {
  // UTF-8 continuation bytes are skipped: "é" is two bytes but counts as one.
  std::size_t count = 0;
  for (const char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace

std::string mitre_printout(const textes::TextCatalogue& catalogue, std::string_view language,
                           std::string_view version) {
  const Texts text(catalogue, language);
  std::string out = textes::mitre_table_text(catalogue, language) + "\n";
  // The to_string temporaries live until this statement ends, so the views passed to the lookup
  // stay valid.
  out += text("doc.mitre_cli_summary", {std::to_string(textes::distinct_technique_count()),
                                        std::to_string(textes::MITRE_ROWS.size()), version}) +
         "\n\n";
  out += text("mitre.without_title") + "\n";
  for (const auto& [organ, reason] : textes::ORGANS_WITHOUT_TECHNIQUE) {
    std::string label = text.key("organ.", organ);
    const std::size_t width = character_count(label);
    // A label of 24 characters or more is kept whole; the subtraction would wrap below zero
    // without this test.
    if (width < kLabelColumn) label.append(kLabelColumn - width, ' ');
    out += "  " + label + " " + text.key("mitre.why.", organ) + "\n";
  }
  return out;
}

}  // namespace quorv::guard
