// last_moment: the moment of each save that another program's change can slip into unseen,
// from the look's first call to the start of the call that replaces the file, read from the
// system calls of `perf script --ns -F comm,pid,time,event,trace` on standard input.
//   last_moment TITLE [--i386 | --strace]
// Each save is one process of tkx-select (or tkx-select.exe under Wine): the replacement is its
// first successful rename after a flush, its own or the Wine server's; the flush before it is
// its last fsync or linkat (the new file's flush and naming); the look is its first call of the
// stat family after that. --i386: the program's raw system call numbers are 32-bit x86's.
// --strace: the input is what `strace -f -ttt -o` wrote instead, each process a save.
// Output: "| TITLE | SAVES | MEDIAN us | P99 us | MAX us |"; status 1 when no save was found,
// and the processes without one are counted on standard error.

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum class Kind { Other, Look, Flush, Rename };

struct Call {
    double time = 0;  // seconds
    Kind kind = Kind::Other;
    bool exit = false;
    bool failed = false;  // an exit that returned an error
    bool server = false;  // made by the Wine server
    std::string args;
};

Kind KindOf(std::string_view name) {
    static const std::set<std::string_view> looks = {
        "newstat", "newlstat", "newfstat", "newfstatat", "statx",    "openat",
        "open",    "stat64",   "lstat64",  "fstat64",    "fstatat64"};
    static const std::set<std::string_view> flushes = {"fsync", "fdatasync", "linkat", "link"};
    static const std::set<std::string_view> renames = {"rename", "renameat", "renameat2"};
    if (looks.contains(name)) return Kind::Look;
    if (flushes.contains(name)) return Kind::Flush;
    if (renames.contains(name)) return Kind::Rename;
    return Kind::Other;
}

// The names of the 32-bit x86 calls that matter here.
std::string_view I386Name(long number) {
    static const std::map<long, std::string_view> names = {
        {38, "rename"},    {118, "fsync"},   {148, "fdatasync"}, {195, "stat64"},
        {196, "lstat64"},  {197, "fstat64"}, {295, "openat"},    {300, "fstatat64"},
        {302, "renameat"}, {303, "linkat"},  {353, "renameat2"}, {383, "statx"}};
    const auto found = names.find(number);
    return found == names.end() ? std::string_view() : found->second;
}

bool IsProgram(std::string_view comm) {
    return comm == "tkx-select" || comm == "tkx-select.exe";
}

// One line of perf script: "COMM PID TIME: EVENT: ARGS" (a name may hold spaces).
struct Line {
    std::string comm;
    long pid = 0;
    double time = 0;
    std::string event;
    std::string args;
};

// One line of strace -f -ttt: "PID TIME NAME(ARGS) = RESULT", as a line of perf's would be.
std::optional<Line> ParseStrace(const std::string& text) {
    std::istringstream words(text);
    Line line;
    std::string rest;
    if (!(words >> line.pid >> line.time)) return std::nullopt;
    std::getline(words >> std::ws, rest);
    const std::size_t open = rest.find('(');
    const std::size_t result = rest.rfind(" = ");  // after padding when the call was short
    if (open == std::string::npos || result == std::string::npos) return std::nullopt;
    line.comm = "tkx-select";
    line.event = "strace:" + rest.substr(0, open);
    line.args = rest.substr(result + 3);
    return line;
}

std::optional<Line> Parse(const std::string& text) {
    const std::size_t at = text.find(" syscalls:") != std::string::npos
                               ? text.find(" syscalls:")
                               : text.find(" raw_syscalls:");
    if (at == std::string::npos) return std::nullopt;
    std::istringstream head(text.substr(0, at));
    std::vector<std::string> words;
    for (std::string word; head >> word;) words.push_back(word);
    if (words.size() < 3) return std::nullopt;
    Line line;
    line.time = std::stod(words.back());
    line.pid = std::stol(words[words.size() - 2]);
    for (std::size_t i = 0; i + 2 < words.size(); ++i) {
        line.comm += (i == 0 ? "" : " ") + words[i];
    }
    const std::size_t colon = text.find(": ", at + 1);
    line.event =
        text.substr(at + 1, colon == std::string::npos ? std::string::npos : colon - at - 1);
    line.args = colon == std::string::npos ? "" : text.substr(colon + 2);
    return line;
}

// The calls of a line (a call's start, its end, or both), none where the line is not one of
// the calls that matter.
std::vector<Call> CallsOf(const Line& line, bool i386) {
    Call call{line.time, Kind::Other, false, false, !IsProgram(line.comm), line.args};
    constexpr std::string_view Enter = "syscalls:sys_enter_";
    constexpr std::string_view Exit = "syscalls:sys_exit_";
    constexpr std::string_view Raw = "raw_syscalls:sys_enter";
    constexpr std::string_view Strace = "strace:";
    const std::string_view event = line.event;
    if (event.starts_with(Strace)) {
        call.kind = KindOf(event.substr(Strace.size()));
        if (call.kind == Kind::Other) return {};
        Call exit = call;
        exit.exit = true;
        exit.failed = !line.args.starts_with("0");
        return {call, exit};
    }
    if (event.starts_with(Enter)) {
        call.kind = KindOf(event.substr(Enter.size()));
    } else if (event.starts_with(Exit)) {
        call.kind = KindOf(event.substr(Exit.size()));
        call.exit = true;
        call.failed = line.args.starts_with("0xf");  // a negative errno
    } else if (event == Raw && i386 && !call.server) {
        // "NR 383 (args)"
        std::istringstream words(line.args);
        std::string nr;
        long number = -1;
        words >> nr >> number;
        call.kind = KindOf(I386Name(number));
    }
    if (call.kind == Kind::Other) return {};
    return {call};
}

// The window of one save in seconds: the first rename after a flush that did not fail, by the
// program or the server during the program's life, back to the first look after the last flush.
std::optional<double> Window(const std::vector<Call>& program, const std::vector<Call>& server) {
    if (program.empty()) return std::nullopt;
    const double born = program.front().time;
    const double ended = program.back().time;
    std::optional<double> firstFlush;
    for (const Call& c : program) {
        if (c.kind == Kind::Flush && !c.exit) {
            firstFlush = c.time;
            break;
        }
    }
    if (!firstFlush) return std::nullopt;
    // Renames and their exits, in time order; an enter counts once its exit did not fail.
    std::vector<Call> renames;
    for (const auto* calls : {&program, &server}) {
        for (const Call& c : *calls) {
            // The server renames while the program waits for its answer.
            if (c.kind == Kind::Rename && c.time > *firstFlush && c.time >= born &&
                c.time <= ended) {
                renames.push_back(c);
            }
        }
    }
    std::stable_sort(renames.begin(), renames.end(),
                     [](const Call& a, const Call& b) { return a.time < b.time; });
    std::optional<double> end;
    for (std::size_t i = 0; i < renames.size() && !end; ++i) {
        if (renames[i].exit) continue;
        if (renames[i].server && renames[i].args.find("mw2prm.cfg") == std::string::npos) continue;
        // Its exit: the next exit of the same maker.
        for (std::size_t j = i + 1; j < renames.size(); ++j) {
            if (renames[j].exit && renames[j].server == renames[i].server) {
                if (!renames[j].failed) end = renames[i].time;
                break;
            }
        }
    }
    if (!end) return std::nullopt;
    std::optional<double> flush;
    for (const Call& c : program) {
        if (c.time >= *end) break;
        if (c.kind == Kind::Flush && !c.exit) flush = c.time;
    }
    for (const Call& c : program) {
        if (c.time > *flush && c.time < *end && c.kind == Kind::Look && !c.exit) {
            return *end - c.time;
        }
    }
    return std::nullopt;
}

// The p-th percentile of the sorted values, between its nearest ranks.
double Percentile(const std::vector<double>& sorted, double p) {
    const double at = static_cast<double>(sorted.size() - 1) * p;
    const auto low = static_cast<std::size_t>(at);
    if (low + 1 >= sorted.size()) return sorted.back();
    return sorted[low] + (at - static_cast<double>(low)) * (sorted[low + 1] - sorted[low]);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view option = argc == 3 ? argv[2] : "";
    if (argc < 2 || argc > 3 || (argc == 3 && option != "--i386" && option != "--strace")) {
        std::fprintf(stderr, "usage: last_moment TITLE [--i386 | --strace] < trace\n");
        return 1;
    }
    const bool i386 = option == "--i386";
    std::map<long, std::vector<Call>> programs;  // by process id, which each save has anew
    std::vector<long> order;
    std::set<long> seen;
    std::vector<Call> server;
    for (std::string text; std::getline(std::cin, text);) {
        const std::optional<Line> line = option == "--strace" ? ParseStrace(text) : Parse(text);
        if (!line) continue;
        if (IsProgram(line->comm) &&
            std::find(order.begin(), order.end(), line->pid) == order.end()) {
            order.push_back(line->pid);
        }
        for (const Call& call : CallsOf(*line, i386)) {
            if (call.server && line->comm.starts_with("wineserver")) server.push_back(call);
            if (!call.server) programs[line->pid].push_back(call);
        }
    }
    std::vector<double> windows;
    std::size_t missing = 0;
    for (const long pid : order) {
        if (const std::optional<double> w = Window(programs[pid], server)) {
            windows.push_back(*w * 1e6);
        } else {
            ++missing;
        }
    }
    if (missing != 0) {
        std::fprintf(stderr, "last_moment: %s: %zu of %zu processes without a replacement\n",
                     argv[1], missing, order.size());
    }
    if (windows.empty()) return 1;
    std::sort(windows.begin(), windows.end());
    std::printf("| %s | %zu | %.1f us | %.1f us | %.1f us |\n", argv[1], windows.size(),
                Percentile(windows, 0.5), Percentile(windows, 0.99), windows.back());
    return 0;
}
