#pragma once
// The fixture of the in-process tests of the record: a scratch folder as the current folder,
// fresh program-wide values, and the message boxes recorded instead of shown.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Support.h"
#include "config/Config.h"
#include "config/Mechs.h"
#include "platform/Application.h"

namespace test {

namespace fs = std::filesystem;

struct Box {
    std::string text;
    std::string caption;
    unsigned flags;
};

class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        oldCwd_ = fs::current_path();
        fs::current_path(dir_.Path());
        tkx::ConfigHead = tkx::ConfigTail = tkx::MechName = tkx::ConfigMech = "";
        tkx::ConfigLoaded = false;
        tkx::MechType = 0;
        platform::SetMessageBoxHandler(
            [this](std::string_view text, std::string_view caption, unsigned flags) {
                boxes_.push_back({std::string(text), std::string(caption), flags});
            });
    }
    void TearDown() override {
        platform::SetMessageBoxHandler({});
        fs::current_path(oldCwd_);
    }

    fs::path File() const { return dir_ / "mw2prm.cfg"; }

    static void Choose(std::int32_t index) {
        tkx::MechType = index;
        tkx::MakeMechName();
    }

    ScratchDir dir_;
    fs::path oldCwd_;
    std::vector<Box> boxes_;
};

inline std::string Patched(std::string bytes, std::string_view field) {
    bytes.replace(40, 8, field);
    return bytes;
}

}  // namespace test
