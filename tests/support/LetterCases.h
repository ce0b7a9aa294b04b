#pragma once
// Folders that hold the game's file under other spellings, the same for the load in process and
// for tkx-select: what each holds, and which file the save must change.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Support.h"

namespace test {

namespace fs = std::filesystem;

enum class Kind { File, Folder, Link, DanglingLink };

struct CaseEntry {
    std::string_view name;
    Kind kind;
};

enum class Outcome { Patched, Refused, Missing };

struct LetterCase {
    std::string_view title;
    std::vector<CaseEntry> entries;
    Outcome outcome;
    // Patched: the spelling whose file the save changes.
    std::string_view patched = {};
    // Refused: the spellings the message names, as it names them.
    std::string_view named = {};
};

inline void PrintTo(const LetterCase& row, std::ostream* out) {
    *out << row.title;
}

inline const std::vector<LetterCase> LetterCases = {
    {"ExactOnly", {{"mw2prm.cfg", Kind::File}}, Outcome::Patched, "mw2prm.cfg"},
    {"UpperOnly", {{"MW2PRM.CFG", Kind::File}}, Outcome::Patched, "MW2PRM.CFG"},
    {"MixedOnly", {{"Mw2Prm.Cfg", Kind::File}}, Outcome::Patched, "Mw2Prm.Cfg"},
    {"ExactWinsOverUpper",
     {{"mw2prm.cfg", Kind::File}, {"MW2PRM.CFG", Kind::File}},
     Outcome::Patched,
     "mw2prm.cfg"},
    {"TwoSpellingsNoExact",
     {{"Mw2prm.cfg", Kind::File}, {"MW2PRM.CFG", Kind::File}},
     Outcome::Refused,
     {},
     R"("MW2PRM.CFG" and "Mw2prm.cfg")"},
    {"ThreeSpellingsNoExact",
     {{"mW2PRM.cfg", Kind::File}, {"Mw2prm.cfg", Kind::File}, {"MW2PRM.CFG", Kind::File}},
     Outcome::Refused,
     {},
     R"("MW2PRM.CFG", "Mw2prm.cfg" and "mW2PRM.cfg")"},
    {"UpperFolder", {{"MW2PRM.CFG", Kind::Folder}}, Outcome::Missing},
    {"UpperDanglingLink", {{"MW2PRM.CFG", Kind::DanglingLink}}, Outcome::Missing},
    {"UpperLinkToAFile", {{"MW2PRM.CFG", Kind::Link}}, Outcome::Patched, "MW2PRM.CFG"},
    // A folder does not count, so it neither wins nor makes a second spelling.
    {"ExactFolderUpperFile",
     {{"mw2prm.cfg", Kind::Folder}, {"MW2PRM.CFG", Kind::File}},
     Outcome::Patched,
     "MW2PRM.CFG"},
    {"UpperFileMixedFolder",
     {{"MW2PRM.CFG", Kind::File}, {"Mw2prm.cfg", Kind::Folder}},
     Outcome::Patched,
     "MW2PRM.CFG"},
    // Only ASCII letters match their other case: 0x12 is '2' with the bit that tells the case of
    // a letter cleared, 0xB2 is '2' with the eighth bit set, which a rule on 7-bit bytes drops.
    {"NearMisses",
     {{"MW2PRM.CFG.BAK", Kind::File},
      {"MW2PRM.CF", Kind::File},
      {"MW2PRM_CFG", Kind::File},
      {"MW\x12PRM.CFG", Kind::File},
      {"MW\xB2PRM.CFG", Kind::File}},
     Outcome::Missing},
};

// A folder made from one row. Every file, and every link's target (kept in "store"), gets a
// record of its own size, so that a change to any of them shows.
class LetterCaseFolder {
  public:
    LetterCaseFolder(const fs::path& dir, const LetterCase& row) : dir_(dir) {
        std::size_t size = 836;
        for (const CaseEntry& entry : row.entries) {
            const fs::path path = dir / entry.name;
            switch (entry.kind) {
                case Kind::File:
                    Write(path, size++);
                    break;
                case Kind::Folder:
                    fs::create_directory(path);
                    break;
                case Kind::Link: {
                    fs::create_directories(dir / "store");
                    const fs::path target = fs::path("store") / (std::to_string(size) + ".cfg");
                    Write(dir / target, size++);
                    fs::create_symlink(target, path);
                    break;
                }
                case Kind::DanglingLink:
                    fs::create_symlink("store/nowhere.cfg", path);
                    break;
            }
        }
        before_ = Listing();
    }

    // Every file as it was but the one behind spelling, which holds field; no entry renamed,
    // added or turned into another kind.
    void ExpectOnlyPatched(std::string_view spelling, std::string_view field) const {
        const fs::path patched = spelling.empty() ? fs::path() : Real(dir_ / spelling);
        for (const auto& [path, bytes] : originals_) {
            const std::string expected = path == patched ? Patched(bytes, field) : bytes;
            EXPECT_EQ(Difference(ReadBytes(path), expected), "") << path;
            if (::testing::Test::HasFailure()) break;
        }
        EXPECT_EQ(Listing(), before_);
    }
    void ExpectUnchanged() const { ExpectOnlyPatched({}, {}); }

  private:
    void Write(const fs::path& path, std::size_t size) {
        const std::string bytes = MakeRecord(size);
        WriteBytes(path, bytes);
        originals_[path] = bytes;
    }
    static fs::path Real(const fs::path& path) {
        return fs::is_symlink(path) ? path.parent_path() / fs::read_symlink(path) : path;
    }
    // Each entry's name and kind, links with their targets.
    std::vector<std::string> Listing() const {
        std::vector<std::string> lines;
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            std::string line = fs::relative(entry.path(), dir_).string();
            if (entry.is_symlink()) {
                line += " -> " + fs::read_symlink(entry.path()).string();
            } else if (entry.is_directory()) {
                line += '/';
            }
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    fs::path dir_;
    std::map<fs::path, std::string> originals_;
    std::vector<std::string> before_;
};

// The refusal's text after "tkx-select: " or in the error report, before its full stop.
inline std::string RefusalText(std::string_view named) {
    return "mw2prm.cfg: cannot choose between " + std::string(named) +
           ": the folder holds the file under more than one spelling of its name; keep only one "
           "of them";
}

}  // namespace test
