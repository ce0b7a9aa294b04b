#pragma once
// The catalogue as the game knows it, written out independently of the program's own table so
// that a slip in either one shows.

#include <array>
#include <string_view>

namespace test {

struct ExpectedMech {
    std::string_view name;
    std::string_view code;
};

inline constexpr std::array<ExpectedMech, 24> ExpectedMechs{{
    {"Firemoth", "frm"},    {"Kitfox", "ktf"},       {"Incubus", "vxn"},
    {"Horned Owl", "prg"},  {"Jenner IIC", "jnr"},   {"Phantom", "ptm"},
    {"Nova", "nva"},        {"Stormcrow", "stm"},    {"Mad Dog", "mdg"},
    {"Hellbringer", "hlb"}, {"Linebacker", "lbk"},   {"Rifleman IIC", "rfl"},
    {"Grizzly", "grz"},     {"Summoner", "smn"},     {"Timber Wolf", "tbr"},
    {"Gargoyle", "grg"},    {"Naga", "nga"},         {"Warhammer IIC", "whm"},
    {"Warhawk", "whk"},     {"Marauder IIC", "mrd"}, {"Executioner", "exe"},
    {"Dire Wolf", "drw"},   {"Kodiak", "kdk"},       {"Stone Rhino", "bhm"},
}};

}  // namespace test
