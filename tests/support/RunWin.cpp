/*
 * Runs a program through CreateProcessW and hands back its exit code and output, and holds a file
 * open against writers while an object lives. Run turns the UTF-8 arguments into one quoted
 * command line, points the child's standard handles at NUL and at two files in a scratch folder,
 * waits without a time limit, and reads the files once the child has ended.
 */
#include <windows.h>

#include <mutex>
#include <stdexcept>
#include <string>

#include "Support.h"

namespace test {
namespace {

std::wstring Wide(const std::string& text) {
    // MultiByteToWideChar fails on a length of 0, so empty text is answered here. The explicit
    // length also keeps a terminator out of the size it counts.
    if (text.empty()) return {};
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// One argument as the C runtime will split it again.
std::wstring Quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    // Only an empty argument or one with a space, tab or quote gets this far; an empty one must
    // become a pair of quotes or it would vanish from the command line.
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only in front of a quote: one before a quote becomes three and
        // then the quote, while in C:\a b it stays single.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        out += c;
        backslashes = 0;
    }
    // The closing quote follows, so trailing backslashes are doubled: two for C:\my dir\, or the
    // last would escape that quote.
    out.append(backslashes * 2, L'\\');
    return out + L'"';
}

HANDLE Inheritable(const fs::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path.string());
    return handle;
}

std::string Lf(std::string text) {
    // After the erase, at stands on the line feed, so the search moves on: two carriage returns
    // before a line feed leave one.
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
    return text;
}

}  // namespace

std::wstring CommandLine(const std::vector<std::string>& argv) {
    std::wstring command;
    for (const std::string& arg : argv)
        command += (command.empty() ? L"" : L" ") + Quoted(Wide(arg));
    return command;
}

RunResult Run(const std::vector<std::string>& argv) {
    ScratchDir capture;
    // Not const, as CreateProcessW may write into the command line it is given.
    std::wstring command = CommandLine(argv);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // A program inherits every inheritable handle of the test: one started meanwhile by another
    // thread would hold this one's output, and its folder could not be removed.
    static std::mutex starting;
    std::unique_lock<std::mutex> alone(starting);
    startup.hStdInput = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = Inheritable(capture / "out", GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = Inheritable(capture / "err", GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process{};
    // Wine now and then refuses a start just after a program was killed; the start is not what
    // the tests test.
    DWORD error = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        error = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &startup, &process)
                    ? 0
                    : GetLastError();
        if (error == 0) break;
    }
    // The child has its own copies by now; these are closed before the lock is released, so that
    // no later start can inherit them.
    CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    alone.unlock();
    if (error != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": error " + std::to_string(error));

    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    RunResult result;
    // Codes above 0x7fffffff turn negative: 0xC0000005 becomes -1073741819.
    result.status = static_cast<int>(code);
    result.out = Lf(ReadBytes(capture / "out"));
    result.err = Lf(ReadBytes(capture / "err"));
    return result;
}

HeldLikeASave::HeldLikeASave(const fs::path& path)
    : handle_(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    // Sharing only reads, the handle makes others fail to open the file for writing or deleting
    // until it is closed. The open itself fails when another handle already has it in a
    // conflicting way.
    if (handle_ == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot hold " + path.string() + ": error " +
                                 std::to_string(GetLastError()));
    }
}

HeldLikeASave::~HeldLikeASave() {
    CloseHandle(handle_);
}

}  // namespace test
