#pragma once
// What every system's file layer says and names alike: the refusal of a file too large to read,
// and the random part of a new file's name beside the old one.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "FileAccess.h"
#include "IoError.h"

namespace tkx::platform {

[[nodiscard]] inline IoError TooLarge(const std::string& file, std::uintmax_t size) {
    return IoError(file, "cannot read",
                   "the file is " + std::to_string(size) +
                       " bytes long; TKX reads files of up to " + std::to_string(MaxFileBytes) +
                       " bytes");
}

// The random part of a hidden copy's name: letters or digits, portable in a name on every file
// system the game's folder may be on.
inline constexpr std::size_t SuffixLength = 6;
inline constexpr std::string_view SuffixLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

[[nodiscard]] constexpr bool IsSuffixLetter(char c) noexcept {
    return SuffixLetters.find(c) != std::string_view::npos;
}

[[nodiscard]] inline std::string RandomSuffix() {
    thread_local std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<std::size_t> letter(0, SuffixLetters.size() - 1);
    std::string suffix(SuffixLength, ' ');
    for (char& c : suffix) c = SuffixLetters[letter(random)];
    return suffix;
}

}  // namespace tkx::platform
