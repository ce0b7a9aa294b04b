// The game holding its file: opens FILE with no sharing, so that no other program may open it,
// says "held" on standard output, and lets go at the first line or the end of its standard
// input, saying "released". Exits 1 when the file cannot be opened.

#include <windows.h>

#include <cstdio>

#include "windows/Text.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: hold_file FILE\n", stderr);
        return 2;
    }
    const HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open %s: %s\n", tkx::platform::Utf8(argv[1]).c_str(),
                     tkx::platform::SystemMessage(GetLastError()).c_str());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    char buffer[64];
    DWORD read = 0;
    ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr);
    CloseHandle(file);
    std::puts("released");
    std::fflush(stdout);
    return 0;
}
