// UTF-8 <-> UTF-16 conversions shared by the command-line scanner and the platform layer.
//
// All functions are total: any input, however malformed, is handled without undefined
// behaviour. UTF-8 validity follows the Unicode Standard, Table 3-7 (no overlong forms, no
// encoded surrogates, nothing above U+10FFFF).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace clipstock::utf {

// UTF-16 -> UTF-8. A lone (unpaired) surrogate becomes U+FFFD (EF BF BD).
std::string ToUtf8(std::u16string_view text);

// UTF-8 -> UTF-16. Each maximal invalid subpart (Unicode "best practice", as WHATWG) becomes
// one U+FFFD. A NUL byte is an ordinary character.
std::u16string FromUtf8Lenient(std::string_view bytes);

// Strict UTF-8 -> UTF-16: nullopt when `bytes` is not valid UTF-8, and then, when `badOffset`
// is given, *badOffset is the byte offset of the first invalid or truncated sequence.
std::optional<std::u16string> FromUtf8(std::string_view bytes, std::size_t* badOffset = nullptr);

}  // namespace clipstock::utf
