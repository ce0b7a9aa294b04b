/*
 * Turns an index into ExpectedMechs into the output line or the file bytes a run should leave.
 * Tool passes its arguments through Command, which puts -C and the scratch folder first, so a run
 * works on the same file that File() names.
 */
#pragma once
// What the tests of tkx-select share: the expected rows, and a folder to run it in.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ExpectedMechs.h"
#include "Support.h"

namespace test {

namespace fs = std::filesystem;

inline std::string Row(std::size_t i) {
    return std::to_string(i) + '\t' + std::string(ExpectedMechs[i].code) + '\t' +
           std::string(ExpectedMechs[i].name) + '\n';
}

// Takes an index in place of the field's text: the expected field is that row's code followed by
// 00usr.
inline std::string Patched(std::string bytes, std::size_t index) {
    return Patched(std::move(bytes), std::string(ExpectedMechs[index].code) + "00usr");
}

class SelectTool : public ::testing::Test {
  protected:
    fs::path File() const { return dir_ / "mw2prm.cfg"; }

    std::vector<std::string> Command(std::vector<std::string> args) const {
        std::vector<std::string> argv = {TKX_SELECT, "-C", dir_.Path().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    RunResult Tool(std::vector<std::string> args) const { return test::Run(Command(args)); }

    ScratchDir dir_;
};

}  // namespace test
