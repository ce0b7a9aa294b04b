/*
 * Gives tests a temporary folder that cleans up after itself, records of predictable bytes,
 * whole-file reading and writing, and a readable account of how two byte strings differ. Files are
 * opened in binary mode, so the control bytes planted in a record come back as they were written
 * on every platform.
 */
#include "Support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace test {

ScratchDir::ScratchDir() {
    // One for each thread: tests run programs from several threads at once.
    thread_local std::mt19937_64 random(std::random_device{}());
    for (;;) {
        char name[32];
        std::snprintf(name, sizeof name, "tkx-test-%012llx",
                      static_cast<unsigned long long>(random() & 0xffffffffffffULL));
        path_ = fs::temp_directory_path() / name;
        // create_directory returns false when the folder already exists, so a name taken by
        // another thread or process leads to a new draw; other failures throw.
        if (fs::create_directory(path_)) return;
    }
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Tests take permissions away; give them back so that everything can be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // symlink_status looks at the link itself, so a linked folder outside the scratch folder
        // keeps its permissions. A folder gets them back before the increment that descends into
        // it.
        if (fs::is_directory(it->symlink_status(ec))) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    // With the error code, a failed removal is passed over rather than thrown out of a destructor.
    fs::remove_all(path_, ec);
}

std::vector<std::string> ScratchDir::Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // The directory iterator promises no order; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string MakeRecord(std::size_t size, const std::string& field) {
    std::string bytes(size, '\0');
    // 37 is odd, so each run of 256 bytes holds every value once: 11, 48, 85 and so on, with
    // offset 7 wrapping from 270 to 14.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37 + 11) & 0xff);
    // The bytes a text reader would take as line ends, string ends or end of file.
    const std::pair<std::size_t, char> special[] = {
        {0, '\x1a'},   {1, '\r'},   {2, '\n'},     {3, '\0'},   {39, '\xff'},
        {48, '\x1a'},  {49, '\0'},  {50, '\r'},    {51, '\n'},  {400, '\x1a'},
        {401, '\x1a'}, {834, '\0'}, {835, '\x1a'}, {836, '\n'}, {837, '\x1a'},
    };
    for (const auto& [at, byte] : special) {
        if (at < size) bytes[at] = byte;
    }
    // Written last, so it wins over the special bytes: 8 bytes fill offsets 40 to 47, between
    // those at 39 and 48, and a longer field covers 48 onwards. What passes the end of the record
    // is dropped.
    for (std::size_t i = 0; i < field.size() && 40 + i < size; ++i) bytes[40 + i] = field[i];
    return bytes;
}

std::string Patched(std::string bytes, std::string_view field) {
    // The field should be 8 bytes long, as any other length shifts what follows and changes the
    // size. Fewer than 40 bytes make replace throw std::out_of_range.
    bytes.replace(40, 8, field);
    return bytes;
}

namespace {

// Up to 8 bytes from offset: in hex, then as text, with '.' for what does not print.
std::string BytesAt(const std::string& bytes, std::size_t offset) {
    // substr throws for an offset past the end, hence the clamp; at the end the run is empty and
    // reported as "nothing".
    const std::string run = bytes.substr(std::min(offset, bytes.size()), 8);
    std::string hex;
    std::string text;
    for (const char c : run) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x ", static_cast<unsigned char>(c));
        hex += byte;
        text += c >= 0x20 && c < 0x7f ? c : '.';
    }
    return run.empty() ? "nothing" : hex + "\"" + text + "\"";
}

}  // namespace

// Empty when both are equal, so a test can compare the result with "" and print it otherwise. For
// "abc" against "abd" it says: offset 2: 63 "c", expected 64 "d".
std::string Difference(const std::string& actual, const std::string& expected) {
    std::string said;
    if (actual.size() != expected.size()) {
        said =
            std::to_string(actual.size()) + " bytes, expected " + std::to_string(expected.size());
    }
    const std::size_t common = std::min(actual.size(), expected.size());
    std::size_t first = common;
    std::size_t last = 0;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < common; ++i) {
        if (actual[i] == expected[i]) continue;
        first = std::min(first, i);
        last = i;
        ++differ;
    }
    if (differ == 0 && said.empty()) return "";
    if (!said.empty()) said += "; ";
    // One is the beginning of the other: "abc" against "ab" gives "3 bytes, expected 2; the first
    // 2 bytes agree".
    if (differ == 0) return said + "the first " + std::to_string(common) + " bytes agree";
    said += "offset " + std::to_string(first) + ": " + BytesAt(actual, first) + ", expected " +
            BytesAt(expected, first);
    if (differ > 1) {
        said += " (" + std::to_string(differ) + " bytes differ, the last at offset " +
                std::to_string(last) + ")";
    }
    return said;
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The flush brings out errors that buffering would hide until the destructor, which does not
    // report them.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

bool InCi() {
    const char* ci = std::getenv("CI");
    // Unset, empty, "false" and "0" mean no; any other value, even "no" or "False", means yes.
    return ci != nullptr && *ci != '\0' && std::string(ci) != "false" && std::string(ci) != "0";
}

}  // namespace test
