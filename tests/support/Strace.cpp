/*
 * Builds the command line that traces a program with strace, and reads the resulting log back into
 * one entry for each call, rejoining calls whose lines were split while several processes ran.
 */
#include "Strace.h"

#include <map>
#include <sstream>

#include "Support.h"

namespace test {

std::vector<std::pair<std::string, std::string>> TracedCalls(const std::filesystem::path& log) {
    std::vector<std::pair<std::string, std::string>> lines;
    // For each pid, the index in lines of its call still waiting for its second half; an index
    // stays valid as lines grows.
    std::map<std::string, std::size_t> unfinished;
    std::istringstream in(ReadBytes(log));
    const std::string cut = " <unfinished ...>";
    for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.find(' ');
        const std::string pid = line.substr(0, space);
        std::string call = line.substr(line.find_first_not_of(' ', space));
        if (call.rfind("<... ", 0) == 0 && unfinished.count(pid) != 0) {
            // The 8 is the length of "resumed>". With "read(3," stored, a rest of ' "x", 1) = 1'
            // completes it to 'read(3, "x", 1) = 1'.
            lines[unfinished[pid]].second += call.substr(call.find("resumed>") + 8);
            unfinished.erase(pid);
            continue;
        }
        if (call.size() >= cut.size() &&
            call.compare(call.size() - cut.size(), cut.size(), cut) == 0) {
            call.erase(call.size() - cut.size());
            unfinished[pid] = lines.size();
        }
        lines.emplace_back(pid, call);
    }
    return lines;
}

std::vector<std::string> Traced(std::vector<std::string> options,
                                const std::vector<std::string>& argv) {
    // env sets the variable for strace, and the traced program inherits it. The "--" below ends
    // strace's options, so that those of argv stay the program's.
    options.insert(options.begin(), {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-qq"});
    options.push_back("--");
    options.insert(options.end(), argv.begin(), argv.end());
    return options;
}

}  // namespace test
