/*
 * Inflates the packed catalogue and accepts the result only if the stream is complete and the
 * bytes are strict UTF-8. Either failure yields an empty string, which callers cannot tell from a
 * stream that packs an empty text.
 */
#include "textes/unpack.hpp"

#include <zlib.h>

namespace quorv::textes {

std::optional<std::string> inflate_raw(std::span<const std::uint8_t> packed, std::size_t size_hint) {
  z_stream stream{};
  // Negative window bits select raw deflate, without zlib header or checksum.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
  stream.next_in = const_cast<Bytef*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());

  std::string out;
  // The added 64 keeps the buffer non-empty even for empty input, so doubling can enlarge it.
  out.resize(size_hint > 0 ? size_hint : packed.size() * 4 + 64);
  int status = Z_OK;
  do {
    if (stream.total_out == out.size()) out.resize(out.size() * 2);
    // Recomputed on each pass, since resize may have moved the buffer.
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + stream.total_out);
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    status = inflate(&stream, Z_NO_FLUSH);
    // Z_BUF_ERROR (no progress possible) means the input ended before the stream did.
  } while (status == Z_OK);
  const std::size_t produced = stream.total_out;
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  out.resize(produced);
  return out;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t code = 0;
    char32_t lowest = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1F, lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0F, lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07, lowest = 0x10000;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Decoding first makes these checks simple: C0 AF gives 0x2F, below the two-byte minimum 0x80,
    // and ED A0 80 gives the surrogate 0xD800.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::string unpack_catalogue_text(std::span<const std::uint8_t> packed, std::size_t size_hint) {
  std::optional<std::string> text = inflate_raw(packed, size_hint);
  if (!text || !is_valid_utf8(*text)) return {};
  return std::move(*text);
}

}  // namespace quorv::textes
