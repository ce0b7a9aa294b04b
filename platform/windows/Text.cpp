/*
 * Each conversion calls the API twice, first to measure and then to fill a string of exactly that
 * size; SystemMessage passes its text through Utf8.
 */
#include "Text.h"

#include <windows.h>

namespace tkx::platform {

std::wstring Wide(std::string_view utf8) {
    // The API reports a zero length as an error, so empty text is answered here.
    if (utf8.empty()) return {};
    const int length = static_cast<int>(utf8.size());
    // With the length given, no terminator is needed or counted: the two bytes of "é" give size 1.
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
    return wide;
}

std::string Utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int length = static_cast<int>(wide.size());
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

std::string SystemMessage(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
    // Freed only after text has copied it; on failure buffer is still null, which LocalFree
    // accepts.
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    // A code without a text, say 123456, gives "system error 123456".
    return text.empty() ? "system error " + std::to_string(code) : Utf8(text);
}

}  // namespace tkx::platform
