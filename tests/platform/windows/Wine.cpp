/*
 * Runs Linux programs from a Windows process under Wine and collects their output and exit status.
 * The constructor starts a shell and returns at once; from then on the capture folder is the only
 * link to it. Waiting polls that folder for the status file, then reads the results. Outside Wine
 * the path conversion throws, so nothing is started.
 */
#include "Wine.h"

#include <windows.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace test::win {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Lf(std::string text) {
    // After the erase, at stands on the "\n", so the search moves on: "a\r\r\n" keeps its first
    // "\r".
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
    return text;
}

}  // namespace

bool UnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::string LinuxName(const fs::path& path) {
    using Convert = char*(CDECL*)(LPCWSTR);
    const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr) throw std::runtime_error("not under Wine");
    // Wine allocates the name on the process heap, so HeapFree must release it, not delete or
    // free.
    const std::unique_ptr<char, void (*)(char*)> name(
        convert(fs::absolute(path).c_str()), [](char* p) { HeapFree(GetProcessHeap(), 0, p); });
    if (!name) throw std::runtime_error("no Linux name for " + path.string());
    return name.get();
}

LinuxRun::LinuxRun(const std::vector<std::string>& argv) {
    // $0 is the folder of the output and the status, written last, whole, by a rename.
    std::vector<std::string> shell = {
        "/bin/sh", "-c",
        R"("$@" <"/dev/null" >"$0/out" 2>"$0/err"; echo $? >"$0/status.part"; )"
        R"(mv "$0/status.part" "$0/status")",
        LinuxName(capture_.Path())};
    // These become "$@", whose quotes keep an argument with spaces whole.
    shell.insert(shell.end(), argv.begin(), argv.end());
    // CreateProcessW may write to its command line, so this needs a mutable buffer.
    std::wstring command = CommandLine(shell);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        throw std::runtime_error("cannot start " + argv.front());
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

bool LinuxRun::Ended() const {
    return GetFileAttributesW((capture_ / "status").c_str()) != INVALID_FILE_ATTRIBUTES;
}

RunResult LinuxRun::Wait() const {
    // Once the status exists, both output files are complete, as the shell renames it last.
    for (const auto end = Clock::now() + std::chrono::minutes(3); !Ended();) {
        if (Clock::now() > end) throw std::runtime_error("a Linux program did not end");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    RunResult result;
    // stoi stops at the newline echo adds: "1\n" gives 1.
    result.status = std::stoi(ReadBytes(capture_ / "status"));
    result.out = Lf(ReadBytes(capture_ / "out"));
    result.err = Lf(ReadBytes(capture_ / "err"));
    return result;
}

RunResult RunLinux(const std::vector<std::string>& argv) {
    return LinuxRun(argv).Wait();
}

}  // namespace test::win
