#pragma once
// What every system's file layer says and names alike: the refusal of a file too large to read,
// and the random part of a new file's name beside the old one.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "FileAccess.h"
#include "IoError.h"

namespace platform {

[[nodiscard]] inline IoError TooLarge(const std::string& file, std::uintmax_t size) {
    return IoError(file, "cannot read",
                   "the file is " + std::to_string(size) +
                       " bytes long; TKX reads files of up to " + std::to_string(MaxFileBytes) +
                       " bytes");
}

// Six letters or digits, portable in a name on every file system the game's folder may be on.
[[nodiscard]] inline std::string RandomSuffix() {
    thread_local std::mt19937 random(std::random_device{}());
    constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> letter(0, sizeof Letters - 2);
    std::string suffix(6, ' ');
    for (char& c : suffix) c = Letters[letter(random)];
    return suffix;
}

}  // namespace platform
