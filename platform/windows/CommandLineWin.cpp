// Standard streams and the current folder on Windows: wide text for a console, UTF-8 for a file
// or a pipe, and Windows' own texts for every failure.

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "IoError.h"
#include "Text.h"

namespace tkx::platform {
namespace {

// Puts \r before each \n, so "a\nb" becomes "a\r\nb". Lines must come in with a bare \n, since an
// existing \r is not looked for. The reserve is a guess of one line end in 16 characters; longer
// results still fit by growing.
std::string WithCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// WriteConsoleW and WriteFile may write less than asked; the rest follows.
template <typename Char, typename Write>
bool WriteAll(const Char* data, std::size_t size, Write write) {
    while (size > 0) {
        // Counted in Char units, so a console part is at most 16384 wide characters. The cap also
        // keeps the cast to DWORD from losing bits.
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(size, 16 * 1024));
        DWORD done = 0;
        // A call that succeeds but writes nothing counts as a failure; otherwise the loop would
        // never end.
        if (!write(data, part, &done) || done == 0) return false;
        data += done;
        size -= done;
    }
    return true;
}

}  // namespace

void WriteStandard(StandardStream stream, std::string_view text) {
    const bool output = stream == StandardStream::Output;
    const HANDLE handle = GetStdHandle(output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    const std::string crlf = WithCrLf(text);
    DWORD mode = 0;
    bool written = false;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        const std::wstring wide = Wide(crlf);
        written = WriteAll(wide.data(), wide.size(), [&](const wchar_t* d, DWORD n, DWORD* done) {
            return WriteConsoleW(handle, d, n, done, nullptr) != FALSE;
        });
    } else {
        written = WriteAll(crlf.data(), crlf.size(), [&](const char* d, DWORD n, DWORD* done) {
            return WriteFile(handle, d, n, done, nullptr) != FALSE;
        });
    }
    if (!written) {
        const DWORD code = handle == nullptr ? ERROR_INVALID_HANDLE : GetLastError();
        throw IoError(output ? "standard output" : "standard error", "cannot write",
                      SystemMessage(code), static_cast<int>(code));
    }
}

void ChangeCurrentFolder(const std::string& folder) {
    if (!SetCurrentDirectoryW(Wide(folder).c_str())) {
        const DWORD code = GetLastError();
        throw IoError(folder, "cannot change to this folder", SystemMessage(code),
                      static_cast<int>(code));
    }
}

std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv) {
    std::vector<std::string> utf8;
    for (int i = 1; i < argc; ++i) utf8.push_back(Utf8(argv[i]));
    return utf8;
}

}  // namespace tkx::platform
