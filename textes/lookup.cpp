/*
 * Turns a language code and a key into display text. The code is first narrowed to one of seven
 * known codes; the key is then sought in that language's block, next in the English one, and
 * failing both the key itself becomes the text. Placeholders such as {0} are filled last, so a
 * fallback text gets its arguments too. The public lookups turn their arguments into spans of
 * views and hand the shared catalogue to lookup_in; the counted ones first add a plural suffix to
 * the key.
 */
#include <array>
#include <string>
#include <vector>

#include "textes/catalogue.hpp"

namespace quorv::textes {
namespace {

void replace_all(std::string& text, std::string_view pattern, std::string_view value) {
  std::string out;
  std::size_t from = 0;
  std::size_t at = text.find(pattern);
  if (at == std::string::npos) return;
  out.reserve(text.size() + value.size());
  while (at != std::string::npos) {
    out.append(text, from, at - from).append(value);
    // The search resumes after the match in the untouched source, so an inserted value is not
    // scanned in this pass: the value "{0}" for the pattern "{0}" cannot loop. The pattern must
    // not be empty, or the search would stop advancing.
    from = at + pattern.size();
    at = text.find(pattern, from);
  }
  out.append(text, from);
  text = std::move(out);
}

}  // namespace

const std::string* TextCatalogue::find(std::string_view language, std::string_view key) const {
  const auto block = languages.find(language);
  if (block == languages.end()) return nullptr;
  const auto text = block->second.find(key);
  return text == block->second.end() ? nullptr : &text->second;
}

std::string_view normalize_language(std::string_view code) {
  static constexpr std::array<std::string_view, 7> kCodes = {"en", "fr", "de", "es", "pt", "zh", "ja"};
  for (std::string_view known : kCodes) {
    // Returns the static literal and not the argument, so the result outlives the caller's buffer;
    // language_of_locale relies on this with its local array.
    if (code == known) return known;
  }
  return kCodes[0];
}

std::string_view language_of_locale(std::string_view locale) {
  if (locale.size() < 2) return normalize_language({});
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const char code[2] = {lower(locale[0]), lower(locale[1])};
  return normalize_language(std::string_view(code, 2));
}

std::string lookup_in(const TextCatalogue& catalogue, std::string_view language, std::string_view key,
                      std::span<const std::string_view> args) {
  const std::string_view code = normalize_language(language);
  const std::string* found = catalogue.find(code, key);
  if (found == nullptr) found = catalogue.find("en", key);
  std::string text = found != nullptr ? *found : std::string(key);

  // Each pass works on the result of the one before: an argument holding "{1}" has it
  // filled by the second pass.
  for (std::size_t i = 0; i < args.size(); ++i) {
    replace_all(text, "{" + std::to_string(i) + "}", args[i]);
  }
  return text;
}

std::string_view plural_form(std::string_view language, std::uint64_t count) {
  const std::string_view code = normalize_language(language);
  if (code == "zh" || code == "ja") return "other";
  // Zero takes the singular here: a count of 0 gives "one" in fr but "other" in en.
  if (code == "fr" || code == "pt") return count <= 1 ? "one" : "other";
  return count == 1 ? "one" : "other";
}

std::string lookup_counted(std::string_view language, std::string_view key, std::uint64_t count,
                           std::initializer_list<std::string_view> args) {
  const TextCatalogue& catalogue = text_catalogue();
  const std::string plain(key);
  const std::span<const std::string_view> values(args.begin(), args.size());
  // English decides whether a key has counted forms: without key.other there, the plain key is
  // looked up and the count selects nothing.
  if (catalogue.find("en", plain + ".other") == nullptr) return lookup_in(catalogue, language, key, values);
  const std::string counted = plain + "." + std::string(plural_form(language, count));
  return lookup_in(catalogue, language, counted, values);
}

std::string lookup_counted(std::string_view language, std::string_view key, std::uint64_t count) {
  const std::string figure = std::to_string(count);
  return lookup_counted(language, key, count, {figure});
}

std::string lookup_text(std::string_view language, std::string_view key, std::span<const std::string> args) {
  constexpr std::size_t kInline = 8;
  // Up to eight views fit on the stack, longer lists allocate; either way they only borrow from
  // args for the call.
  if (args.size() <= kInline) {
    std::array<std::string_view, kInline> views;
    for (std::size_t i = 0; i < args.size(); ++i) views[i] = args[i];
    return lookup_in(text_catalogue(), language, key, std::span(views.data(), args.size()));
  }
  const std::vector<std::string_view> views(args.begin(), args.end());
  return lookup_in(text_catalogue(), language, key, views);
}

std::string lookup_text(std::string_view language, std::string_view key) {
  return lookup_in(text_catalogue(), language, key, {});
}

std::string lookup_text(std::string_view language, std::string_view key, std::initializer_list<std::string_view> args) {
  return lookup_in(text_catalogue(), language, key, std::span(args.begin(), args.size()));
}

}  // namespace quorv::textes
