/*
 * Provides the scratch folders, record bytes and comparisons that the tests build on. MakeRecord's
 * bytes depend on size and field alone, so a test can make the expected content again; Patched
 * changes just the field in it, and Difference names the first place where the bytes read back
 * depart from it. Reading and writing are binary, so no line end is translated on the way.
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
    // Static, so that later folders continue one random sequence, seeded once.
    static std::mt19937_64 random(std::random_device{}());
    for (;;) {
        char name[32];
        std::snprintf(name, sizeof name, "tkx-test-%012llx",
                      static_cast<unsigned long long>(random() & 0xffffffffffffULL));
        path_ = fs::temp_directory_path() / name;
        // False means the name is already taken, and another is drawn; other failures throw.
        if (fs::create_directory(path_)) return;
    }
}

ScratchDir::~ScratchDir() {
    // The error code overloads keep file system errors from throwing out of the destructor.
    std::error_code ec;
    // Tests take permissions away; give them back so that everything can be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // symlink_status does not follow links, so a link's target keeps its permissions. A folder
        // gets its rights back before the increment steps into it.
        if (fs::is_directory(it->symlink_status(ec))) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::vector<std::string> ScratchDir::Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no set order, so sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string MakeRecord(std::size_t size, const std::string& field) {
    std::string bytes(size, '\0');
    // Offsets 0, 1 and 2 give 11, 48 and 85. As 37 is odd, 256 neighbouring offsets all differ, so
    // shifted bytes show.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37 + 11) & 0xff);
    // The bytes a text reader would take as line ends, string ends or end of file.
    const std::pair<std::size_t, char> special[] = {
        {0, '\x1a'},   {1, '\r'},   {2, '\n'},     {3, '\0'},   {39, '\xff'},
        {48, '\x1a'},  {49, '\0'},  {50, '\r'},    {51, '\n'},  {400, '\x1a'},
        {401, '\x1a'}, {834, '\0'}, {835, '\x1a'}, {836, '\n'}, {837, '\x1a'},
    };
    for (const auto& [at, byte] : special) {
        // A record of 836 bytes ends at offset 835 and skips the last two entries.
        if (at < size) bytes[at] = byte;
    }
    // The field goes in last and is cut at the record's end: with size 44 only its first four
    // characters fit.
    for (std::size_t i = 0; i < field.size() && 40 + i < size; ++i) bytes[40 + i] = field[i];
    return bytes;
}

// A record shorter than 40 bytes makes replace throw std::out_of_range; a field that is not eight
// characters long changes the record's length.
std::string Patched(std::string bytes, std::string_view field) {
    bytes.replace(40, 8, field);
    return bytes;
}

std::string Difference(const std::string& actual, const std::string& expected) {
    const std::size_t common = std::min(actual.size(), expected.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (actual[i] != expected[i]) {
            char text[80];
            // Without the casts a negative char would widen, and 0xff would print as 0xffffffff.
            std::snprintf(text, sizeof text, "offset %zu: 0x%02x, expected 0x%02x", i,
                          static_cast<unsigned char>(actual[i]),
                          static_cast<unsigned char>(expected[i]));
            return text;
        }
    }
    // Reached only when the common part agrees, so one side is a prefix of the other.
    if (actual.size() != expected.size()) {
        return std::to_string(actual.size()) + " bytes, expected " +
               std::to_string(expected.size());
    }
    return "";
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings out a late write error, which the stream's destructor would swallow.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

bool InCi() {
    const char* ci = std::getenv("CI");
    // Unset, empty, "false" and "0" mean no; any other value, even "False", means yes.
    return ci != nullptr && *ci != '\0' && std::string(ci) != "false" && std::string(ci) != "0";
}

}  // namespace test
