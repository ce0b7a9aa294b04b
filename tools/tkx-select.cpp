// tkx-select: the command-line companion. It drives the same load, catalogue and save as the
// window, on "mw2prm.cfg" in the current folder.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "config/Config.h"
#include "config/Mechs.h"
#include "platform/Application.h"
#include "platform/IoError.h"

namespace {

constexpr int ExitFile = 1;
constexpr int ExitUsage = 2;

constexpr std::string_view Usage =
    "Usage: tkx-select [-C DIR] COMMAND\n"
    "Chooses the custom 'Mech in the game's configuration file \"mw2prm.cfg\"\n"
    "in the current folder.\n"
    "\n"
    "Commands:\n"
    "  list        every 'Mech that can be chosen: INDEX, CODE and NAME\n"
    "  show        the 'Mech the file names now\n"
    "  set MECH    choose MECH, given as an index (0 to 23), a code (tbr)\n"
    "              or a name in any case (\"timber wolf\")\n"
    "\n"
    "Options:\n"
    "  -C DIR      work as if started in DIR\n"
    "  --help      show this help\n"
    "  --version   show the version\n"
    "\n"
    "Exit status: 0 done, 1 a problem with the file or folder, 2 a usage problem.\n";

struct UsageError {
    std::string text;
    bool listMechs = false;
};

std::string Row(std::size_t index) {
    const tkx::MechEntry& mech = tkx::Mechs[index];
    return std::to_string(index) + '\t' + std::string(mech.Code) + '\t' + std::string(mech.Name);
}

void PrintMechs(std::ostream& out) {
    for (std::size_t i = 0; i < tkx::Mechs.size(); ++i) out << Row(i) << '\n';
}

// Non-printable bytes, and the backslash itself, as \xNN.
std::string Escaped(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '\\') {
            out += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        }
    }
    return out;
}

std::int32_t ParseMech(std::string_view arg) {
    const bool digits =
        !arg.empty() && arg.size() <= 2 &&
        std::all_of(arg.begin(), arg.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    if (digits) {
        const int index = std::stoi(std::string(arg));
        if (static_cast<std::size_t>(index) < tkx::Mechs.size()) return index;
    }
    if (const std::int32_t index = tkx::FindMechByCode(arg); index != tkx::NoMech) return index;
    if (const std::int32_t index = tkx::FindMechByName(arg); index != tkx::NoMech) return index;
    throw UsageError{
        "unknown 'Mech \"" + std::string(arg) + "\"; give an index from 0 to 23, a code or a name:",
        true};
}

int Show() {
    tkx::ReadConfig();
    if (const auto index = tkx::FindMechByField(tkx::ConfigMech)) {
        std::cout << Row(static_cast<std::size_t>(*index)) << '\n';
    } else {
        std::cout << "unknown\t" << Escaped(tkx::ConfigMech) << '\n';
    }
    return 0;
}

int Set(std::string_view arg) {
    const std::int32_t index = ParseMech(arg);
    tkx::ReadConfig();
    tkx::MechType = index;
    tkx::MakeMechName();
    // Saved all the same: the warning goes with the done status.
    if (const std::string warning = tkx::WriteConfig(); !warning.empty()) {
        std::cerr << "tkx-select: " << warning << '\n';
    }
    std::cout << Row(static_cast<std::size_t>(index)) << '\n';
    return 0;
}

int Run(std::vector<std::string_view> args) {
    if (args.size() >= 2 && args[0] == "-C") {
        const std::string dir(args[1]);
        std::error_code ec;
        std::filesystem::current_path(dir, ec);
        if (ec)
            throw platform::IoError(dir, "cannot change to this folder", ec.message(), ec.value());
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) throw UsageError{"no command given"};

    const std::string_view command = args[0];
    const std::size_t operands = args.size() - 1;
    if (command == "--help" && operands == 0) {
        std::cout << Usage;
        return 0;
    }
    if (command == "--version" && operands == 0) {
        std::cout << "tkx-select " << TKX_VERSION << '\n';
        return 0;
    }
    if (command == "list" && operands == 0) {
        PrintMechs(std::cout);
        return 0;
    }
    if (command == "show" && operands == 0) return Show();
    if (command == "set" && operands == 1) return Set(args[1]);
    if (command == "set" && operands == 0) throw UsageError{"set needs a 'Mech"};
    if (command == "-C") throw UsageError{"-C needs a folder"};
    if (command == "list" || command == "show" || command == "set" || command == "--help" ||
        command == "--version") {
        throw UsageError{"too many arguments for " + std::string(command)};
    }
    throw UsageError{"unknown command \"" + std::string(command) + "\""};
}

}  // namespace

int main(int argc, char** argv) {
    platform::SetMessageBoxHandler([](std::string_view text, std::string_view, unsigned) {
        std::cerr << "tkx-select: " << text << '\n';
    });
    try {
        return Run(std::vector<std::string_view>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::cerr << "tkx-select: " << e.text << '\n';
        if (e.listMechs) {
            PrintMechs(std::cerr);
        } else {
            std::cerr << "Try 'tkx-select --help'.\n";
        }
        return ExitUsage;
    } catch (const platform::IoError& e) {
        std::cerr << "tkx-select: " << e.what() << '\n';
        return ExitFile;
    } catch (const platform::EndOfProgram&) {
        // Only the load ends the program early, after saying the file is missing.
        return ExitFile;
    } catch (const std::exception& e) {
        std::cerr << "tkx-select: " << e.what() << '\n';
        return ExitFile;
    }
}
