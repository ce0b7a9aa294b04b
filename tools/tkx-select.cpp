// tkx-select: the command-line companion. It drives the same load, catalogue and save as the
// window, on "mw2prm.cfg" in the current folder.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Application.h"
#include "CommandLine.h"
#include "Config.h"
#include "IoError.h"
#include "Mechs.h"
#include "Utf8.h"

namespace tkx::tools {
namespace {

constexpr int ExitFile = 1;
constexpr int ExitUsage = 2;
// Saved, but the line that says so could not be written: a script must not take it for a
// failed save, nor for a save it was told of.
constexpr int ExitUnreported = 3;

// The help, in two parts about the highest index, which comes from the catalogue.
constexpr std::string_view UsageToIndex =
    "Usage: tkx-select [-C DIR] COMMAND\n"
    "Chooses the custom 'Mech in the game's configuration file \"mw2prm.cfg\"\n"
    "in the current folder, its name in any letter case.\n"
    "\n"
    "Commands"
#ifdef _WIN32
    " (in any letter case)"
#endif
    ":\n"
    "  list        every 'Mech that can be chosen: INDEX, CODE and NAME\n"
    "  show        the 'Mech the file names now\n"
    "  set MECH    choose MECH, given as an index (0 to ";
constexpr std::string_view UsageFromIndex =
    "), a code (tbr)\n"
    "              or a name in any case (\"timber wolf\")\n"
    "\n"
    "Options:\n"
    "  -C DIR      work as if started in DIR (once, before the command)\n"
    "  --help      show this help (also "
#ifdef _WIN32
    "-h, /?, /h, /help or -?"
#else
    "-h"
#endif
    ")\n"
    "  --version   show the version\n"
    "\n"
    "Exit status: 0 done, 1 a problem with the file or folder, 2 a usage problem, 3 saved but\n"
    "its report could not be written.\n";

std::string LastIndex() {
    return std::to_string(config::Mechs.size() - 1);
}

std::string Usage() {
    return std::string(UsageToIndex) + LastIndex() + std::string(UsageFromIndex);
}

struct UsageError {
    std::string text;
    bool listMechs = false;
};

std::string Row(std::size_t index) {
    const config::MechEntry& mech = config::Mechs[index];
    return std::to_string(index) + '\t' + std::string(mech.Code) + '\t' + std::string(mech.Name);
}

std::string MechRows() {
    std::string rows;
    for (std::size_t i = 0; i < config::Mechs.size(); ++i) rows += Row(i) + '\n';
    return rows;
}

// Output that cannot be written is a failure, as a lost answer would be.
void Print(std::string_view text) {
    platform::WriteStandard(platform::StandardStream::Output, text);
}

// Messages go out as well as they can: standard error is where a failure to write would be said.
void PrintError(std::string_view text) {
    try {
        platform::WriteStandard(platform::StandardStream::Error, text);
    } catch (const platform::IoError&) {
    }
}

std::string Hex(unsigned char byte) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", byte);
    return hex;
}

// The field's bytes are the game's, in no known code page: everything but printable ASCII, and
// the backslash itself, as \xNN.
std::string Escaped(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte >= 0x20 && byte < 0x7f && c != '\\' ? std::string(1, c) : Hex(byte);
    }
    return out;
}

// The length of the UTF-8 sequence that bytes starts with when it encodes a printable
// character beyond ASCII (U+00A0 or above), else 0: C1 controls and broken sequences are not.
std::size_t PrintableUtf8(std::string_view bytes) {
    const platform::Utf8Char next = platform::NextUtf8(bytes);
    return next.length != 0 && next.code >= 0xa0 ? next.length : 0;
}

// A message may echo what the user typed or a file's name: its control characters (and bytes
// that are not UTF-8) as \xNN, so that nothing reaches the terminal raw. Printable UTF-8, an
// accented folder name say, stays as it is.
std::string EscapedText(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7f) {
            out += text[i++];
        } else if (const std::size_t length = PrintableUtf8(text.substr(i)); length != 0) {
            out += text.substr(i, length);
            i += length;
        } else {
            out += Hex(byte);
            ++i;
        }
    }
    return out;
}

// What a message echoes of the command line, cut to a length that can be read: a name pasted by
// mistake may be thousands of characters long. It is cut between characters, never inside one.
std::string Echoed(std::string_view typed) {
    constexpr std::size_t Characters = 60;
    std::size_t end = 0;
    for (std::size_t count = 0; end < typed.size() && count < Characters; ++count)
        end += std::max<std::size_t>(1, PrintableUtf8(typed.substr(end)));
    if (end >= typed.size()) return std::string(typed);
    return std::string(typed.substr(0, end)) + "...";
}

void Complain(std::string_view text) {
    PrintError("tkx-select: " + EscapedText(text) + '\n');
}

std::int32_t ParseMech(std::string_view arg) {
    const bool digits =
        !arg.empty() && arg.size() <= 2 &&
        std::all_of(arg.begin(), arg.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    if (digits) {
        const int index = std::stoi(std::string(arg));
        if (static_cast<std::size_t>(index) < config::Mechs.size()) return index;
    }
    if (const std::int32_t index = config::FindMechByCode(arg); index != config::NoMech)
        return index;
    if (const std::int32_t index = config::FindMechByName(arg); index != config::NoMech)
        return index;
    throw UsageError{"unknown 'Mech \"" + Echoed(arg) + "\"; give an index from 0 to " +
                         LastIndex() + ", a code or a name:",
                     true};
}

int Show() {
    config::ReadConfig();
    if (const auto index = config::FindMechByField(config::ConfigMech)) {
        Print(Row(static_cast<std::size_t>(*index)) + '\n');
    } else {
        Print("unknown\t" + Escaped(config::ConfigMech) + '\n');
    }
    return 0;
}

int Set(std::string_view arg) {
    const std::int32_t index = ParseMech(arg);
    config::ReadConfig();
    config::MechType = index;
    config::MakeMechName();
    // Saved all the same: the warning goes with the done status. A refusal ends the run, so
    // nothing is loaded again after it: the next run loads the file as it is then.
    if (const std::string warning = config::WriteConfig(config::AfterRefusal::End);
        !warning.empty()) {
        Complain(warning);
    }
    try {
        Print(Row(static_cast<std::size_t>(index)) + '\n');
    } catch (const platform::IoError& e) {
        Complain(e.what());
        return ExitUnreported;
    }
    return 0;
}

// Windows' own commands take their words in any letter case, Linux's in one.
bool Is(std::string_view arg, std::string_view word) {
#ifdef _WIN32
    const auto lower = [](unsigned char c) { return std::tolower(c); };
    return std::ranges::equal(arg, word, {}, lower, lower);
#else
    return arg == word;
#endif
}

// -h as well, and on Windows the spellings its own programs take.
bool IsHelp(std::string_view arg) {
#ifdef _WIN32
    for (const std::string_view help : {"/?", "/h", "/help", "-?"})
        if (Is(arg, help)) return true;
#endif
    return Is(arg, "--help") || Is(arg, "-h");
}

// The folder of -C, which may be given once, before the command.
void ChangeFolder(std::vector<std::string_view>& args) {
    std::optional<std::string> dir;
    while (args.size() >= 2 && args[0] == "-C") {
        if (dir) throw UsageError{"-C is given more than once; give one folder"};
        if (args[1].empty()) throw UsageError{"-C needs a folder, not an empty name"};
        dir = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (dir) platform::ChangeCurrentFolder(*dir);
}

int Run(std::vector<std::string_view> args) {
    ChangeFolder(args);
    if (args.empty()) throw UsageError{"no command given"};

    const std::string_view command = args[0];
    const std::size_t operands = args.size() - 1;
    if (IsHelp(command) && operands == 0) {
        Print(Usage());
        return 0;
    }
    if (Is(command, "--version") && operands == 0) {
        Print(std::string("tkx-select ") + TKX_VERSION + '\n');
        return 0;
    }
    if (Is(command, "list") && operands == 0) {
        Print(MechRows());
        return 0;
    }
    if (Is(command, "show") && operands == 0) return Show();
    if (Is(command, "set") && operands == 1) return Set(args[1]);
    if (Is(command, "set") && operands == 0) throw UsageError{"set needs a 'Mech"};
    if (command == "-C") throw UsageError{"-C needs a folder"};
    if (Is(command, "list") || Is(command, "show") || Is(command, "set") || IsHelp(command) ||
        Is(command, "--version")) {
        throw UsageError{"too many arguments for " + Echoed(command)};
    }
    // "-" alone is no option: to most programs it names standard input, which this one never reads.
    if (command.size() > 1 && command[0] == '-') {
        throw UsageError{"unknown option \"" + Echoed(command) + "\""};
    }
    throw UsageError{"unknown command \"" + Echoed(command) + "\""};
}

int Main(const std::vector<std::string_view>& args) {
    platform::SetMessageBoxHandler(
        [](std::string_view text, std::string_view, unsigned) { Complain(text); });
    try {
        return Run(args);
    } catch (const UsageError& e) {
        Complain(e.text);
        PrintError(e.listMechs ? MechRows() : "Try 'tkx-select --help'.\n");
        return ExitUsage;
    } catch (const platform::IoError& e) {
        Complain(e.what());
        return ExitFile;
    } catch (const platform::EndOfProgram&) {
        // Only the load ends the program early, after saying the file is missing.
        return ExitFile;
    } catch (const std::exception& e) {
        Complain(e.what());
        return ExitFile;
    }
}

}  // namespace
}  // namespace tkx::tools

#ifdef _WIN32
// The arguments as Windows holds them, wide, so that a folder named in any script arrives whole;
// UTF-8 from here on.
int wmain(int argc, wchar_t** argv) {
    const std::vector<std::string> utf8 = tkx::platform::Utf8Arguments(argc, argv);
    return tkx::tools::Main(std::vector<std::string_view>(utf8.begin(), utf8.end()));
}
#else
int main(int argc, char** argv) {
    return tkx::tools::Main(std::vector<std::string_view>(argv + 1, argv + argc));
}
#endif
