#pragma once
// tkx-select held inside one call of its save by the preloaded holder (tests/support/HoldCall.cpp)
// until the test removes the mark: the moment is certain, however fast the machine.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace test {

// The environment that preloads the holder; a sanitized program must let it come first.
inline std::vector<std::string> HeldAt(const std::string& call, const std::filesystem::path& mark,
                                       bool noExchange = false) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {"env",
            "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":verify_asan_link_order=0",
            "LD_PRELOAD=" TKX_HOLD_CALL_LIB,
            "TKX_HOLD_CALL=" + call,
            "TKX_HOLD_MARK=" + mark.string(),
            std::string("TKX_NO_EXCHANGE=") + (noExchange ? "1" : "0")};
}

// Waits until the program is inside the held call: its mark exists.
inline bool Reached(const std::filesystem::path& mark) {
    using Clock = std::chrono::steady_clock;
    for (const auto end = Clock::now() + std::chrono::minutes(1); Clock::now() < end;) {
        if (std::filesystem::exists(mark)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace test
