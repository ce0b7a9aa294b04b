// xpm_to_ico: writes the program's Windows icon, 32x32 in 16 colours, from the same picture as
// TKX.xpm, which is compiled in. Usage: xpm_to_ico OUTPUT.ico
//
// The picture's colours must be among the 16 of the standard palette, which the icon carries;
// "None" is transparent, through the icon's mask.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "TKX.xpm"

namespace {

// The 16 colours of a 4-bit Windows bitmap, in palette order.
constexpr std::array<std::uint32_t, 16> Palette{
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// Negative, so it cannot be mistaken for palette index 0, which is black.
constexpr int Transparent = -1;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<int> pixels;  // palette indexes, row by row from the top, or Transparent
};

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "xpm_to_ico: %s\n", why.c_str());
    std::exit(1);
}

// Expects one header string, then one string for each colour, then one for each row. Fail never
// returns, so a returned picture has width * height pixels, each a palette index or Transparent.
Picture Read(const char* const* xpm) {
    Picture picture;
    int colours = 0;
    int perPixel = 0;
    // A field that is missing or not a number leaves 0 in its variable, which the test below
    // refuses.
    std::istringstream(xpm[0]) >> picture.width >> picture.height >> colours >> perPixel;
    if (picture.width <= 0 || picture.height <= 0 || colours <= 0 || perPixel <= 0) {
        Fail("the picture's first line is not WIDTH HEIGHT COLOURS CHARS");
    }
    std::map<std::string, int> indexOf;
    for (int i = 1; i <= colours; ++i) {
        const std::string_view line = xpm[i];
        const std::string key(line.substr(0, static_cast<std::size_t>(perPixel)));
        // Searching from the key's last character skips a " c " inside a longer key. In ". c
        // #FF0000" with one character per pixel, the match is at 1, the value starts at 4, and the
        // colour becomes index 9.
        const auto c = line.find(" c ", static_cast<std::size_t>(perPixel) - 1);
        if (c == std::string_view::npos) Fail("colour line without a \"c\" colour: " + key);
        const std::string_view value = line.substr(c + 3);
        if (value == "None") {
            indexOf[key] = Transparent;
            continue;
        }
        if (value.size() != 7 || value[0] != '#') Fail("colour is not #RRGGBB: " + key);
        const auto rgb =
            static_cast<std::uint32_t>(std::stoul(std::string(value.substr(1)), nullptr, 16));
        int index = -2;
        for (std::size_t p = 0; p < Palette.size(); ++p) {
            if (Palette[p] == rgb) index = static_cast<int>(p);
        }
        if (index == -2)
            Fail("colour is not one of the 16 standard colours: " + std::string(value));
        indexOf[key] = index;
    }
    for (int y = 0; y < picture.height; ++y) {
        const std::string_view row = xpm[1 + colours + y];
        // The exact length keeps each substr below inside the row.
        if (row.size() != static_cast<std::size_t>(picture.width * perPixel)) {
            Fail("row " + std::to_string(y) + " is not as wide as the picture");
        }
        for (int x = 0; x < picture.width; ++x) {
            const std::string key(row.substr(static_cast<std::size_t>(x * perPixel),
                                             static_cast<std::size_t>(perPixel)));
            const auto found = indexOf.find(key);
            if (found == indexOf.end()) Fail("pixel of no colour: " + key);
            picture.pixels.push_back(found->second);
        }
    }
    return picture;
}

// Low byte first, whatever the machine's own order: 0x1234 is written as 34 12.
void Put16(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}
void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xffff);
    Put16(out, value >> 16);
}

// One image: the header, the palette, the colour bits and the mask, rows from the bottom.
std::string Icon(const Picture& picture) {
    // Both kinds of row are padded to whole 4-byte units: a width of 32 gives 16 and 4 bytes, and
    // 33 gives 20 and 8.
    const int colourRow = (picture.width * 4 + 31) / 32 * 4;
    const int maskRow = (picture.width + 31) / 32 * 4;
    const auto imageSize = static_cast<std::uint32_t>((colourRow + maskRow) * picture.height);
    std::string image;
    Put32(image, 40);
    Put32(image, static_cast<std::uint32_t>(picture.width));
    Put32(image, static_cast<std::uint32_t>(picture.height * 2));  // colour bits and mask
    Put16(image, 1);
    Put16(image, 4);
    Put32(image, 0);  // not compressed
    Put32(image, imageSize);
    Put32(image, 0);
    Put32(image, 0);
    Put32(image, 16);
    Put32(image, 0);
    for (const std::uint32_t rgb : Palette) {
        // Blue goes first, then green, red and a zero byte: 0x800000 becomes 00 00 80 00.
        image += static_cast<char>(rgb & 0xff);
        image += static_cast<char>((rgb >> 8) & 0xff);
        image += static_cast<char>((rgb >> 16) & 0xff);
        image += '\0';
    }
    const auto at = [&](int x, int y) {
        return picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
    };
    for (int y = picture.height - 1; y >= 0; --y) {
        std::string row(static_cast<std::size_t>(colourRow), '\0');
        for (int x = 0; x < picture.width; ++x) {
            // Under a set mask bit Windows combines the colour with the background by XOR, so only
            // 0 leaves the background as it is. At an odd x, -1 would also overwrite the left
            // neighbour's half of the byte.
            const int index = at(x, y) == Transparent ? 0 : at(x, y);
            // The left pixel of a pair takes the high half: index 9 at x = 4 puts 0x90 into byte
            // 2, and at x = 5 it puts 0x09 there.
            row[static_cast<std::size_t>(x / 2)] |= static_cast<char>(x % 2 ? index : index << 4);
        }
        image += row;
    }
    for (int y = picture.height - 1; y >= 0; --y) {
        std::string row(static_cast<std::size_t>(maskRow), '\0');
        for (int x = 0; x < picture.width; ++x) {
            // A set bit means transparent, and the leftmost pixel is the highest bit: x = 10 sets
            // 0x20 in byte 1.
            if (at(x, y) == Transparent)
                row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
        }
        image += row;
    }

    std::string file;
    Put16(file, 0);
    Put16(file, 1);  // an icon
    Put16(file, 1);  // one image
    file += static_cast<char>(picture.width);
    file += static_cast<char>(picture.height);
    file += static_cast<char>(16);
    file += '\0';
    Put16(file, 1);
    Put16(file, 4);
    Put32(file, static_cast<std::uint32_t>(image.size()));
    // The offset is 6 bytes of header plus 16 of entry.
    Put32(file, 22);  // the image follows this header and its one entry
    return file + image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xpm_to_ico OUTPUT.ico\n");
        return 2;
    }
    const std::string icon = Icon(Read(TKX_xpm));
    // Opened only once the icon is complete, so a picture that Fail refuses leaves an existing
    // file untouched. Binary mode keeps Windows from widening a byte of 10 to CR LF.
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(icon.data(), static_cast<std::streamsize>(icon.size()));
    // Closing flushes the buffer, so the test below also sees a write that fails only then.
    out.close();
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
