#pragma once
// The text catalogue: every text a person sees (the page, the documents, the guard's
// command-line summaries) by dotted key, in seven languages. Records keep keys and
// argument values; whoever shows a record renders it in the reader's language.
#include <cstddef>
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
