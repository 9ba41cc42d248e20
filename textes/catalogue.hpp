#pragma once
// The text catalogue: every text a person sees (the page, the documents, the guard's
// command-line summaries) by dotted key, in seven languages. Records keep keys and
// argument values; whoever shows a record renders it in the reader's language.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorv::textes {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// Language code (two lower-case letters) -> key -> text.
struct TextCatalogue {
  using Texts = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;
  std::map<std::string, Texts, std::less<>> languages;

  // The text of key in language, or null.
  const std::string* find(std::string_view language, std::string_view key) const;
};

// One of "en", "fr", "de", "es", "pt", "zh", "ja" when code is exactly one of them
// (case-sensitive); anything else is "en".
std::string_view normalize_language(std::string_view code);

// The language of a locale name ("fr-FR", "zh-Hans-CN", "PT-br") as the page
// reads the browser's: its first two letters in lower case when they name one
// of the seven, else "en".
std::string_view language_of_locale(std::string_view locale);

// The key's text in the language, else its English text, else the key itself; then
// every "{i}" is replaced by args[i], for i from 0 up, each pass working on the result
// of the one before. Placeholders without an argument stay. Never fails; the catalogue
// is unpacked on the first call of the process.
std::string lookup_text(std::string_view language, std::string_view key, std::span<const std::string> args);
std::string lookup_text(std::string_view language, std::string_view key);
std::string lookup_text(std::string_view language, std::string_view key, std::initializer_list<std::string_view> args);

// The same rule over a given catalogue.
std::string lookup_in(const TextCatalogue& catalogue, std::string_view language, std::string_view key,
                      std::span<const std::string_view> args);

// "one" or "other": the form a whole count takes in the language, by the rule the page
// reads for the same language. French and Portuguese say one for 0 and 1, English,
// Spanish and German for 1 alone, Chinese and Japanese never; the forms a rule names
// beside these (the whole millions of French) read "other", as on the page.
std::string_view plural_form(std::string_view language, std::uint64_t count);

// A counted text: key + ".one" or key + ".other" by plural_form of count, where the
// catalogue has counted forms of the key (its English ".other"), else the key itself;
// rendered as lookup_text renders it with args, or with the count alone as {0}.
std::string lookup_counted(std::string_view language, std::string_view key, std::uint64_t count,
                           std::initializer_list<std::string_view> args);
std::string lookup_counted(std::string_view language, std::string_view key, std::uint64_t count);

// The catalogue of the process: unpacked and parsed on first use under a one-time
// initialisation, read without locks afterwards, never freed.
const TextCatalogue& text_catalogue();

// Unpacks and parses the catalogue held inside the program. A stream that does not
// inflate, or inflates to invalid UTF-8, gives an empty catalogue. Callers use
// text_catalogue(); this builds a new copy at each call.
TextCatalogue load_text_catalogue();

// How many times this process has unpacked the catalogue.
std::size_t catalogue_unpack_count();

}  // namespace quorv::textes
