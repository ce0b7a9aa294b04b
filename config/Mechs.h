#pragma once
// The 24 custom 'Mechs the player can choose, in the order the window lists them, and the rule
// that turns a choice into the mech field's value: the row's code followed by MechSuffix.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tkx::config {

struct MechEntry {
    std::string_view Name;  // as the list shows it
    std::string_view Code;  // 3 lower-case letters; fixed per row, not derived from the name
};

inline constexpr std::array<MechEntry, 24> Mechs{{
    {"Firemoth", "frm"},    {"Kitfox", "ktf"},       {"Incubus", "vxn"},
    {"Horned Owl", "prg"},  {"Jenner IIC", "jnr"},   {"Phantom", "ptm"},
    {"Nova", "nva"},        {"Stormcrow", "stm"},    {"Mad Dog", "mdg"},
    {"Hellbringer", "hlb"}, {"Linebacker", "lbk"},   {"Rifleman IIC", "rfl"},
    {"Grizzly", "grz"},     {"Summoner", "smn"},     {"Timber Wolf", "tbr"},
    {"Gargoyle", "grg"},    {"Naga", "nga"},         {"Warhammer IIC", "whm"},
    {"Warhawk", "whk"},     {"Marauder IIC", "mrd"}, {"Executioner", "exe"},
    {"Dire Wolf", "drw"},   {"Kodiak", "kdk"},       {"Stone Rhino", "bhm"},
}};

inline constexpr std::string_view MechSuffix = "00usr";

// The list's position when no entry is selected.
inline constexpr std::int32_t NoMech = -1;

// The chosen row: the list's position, or NoMech.
inline std::int32_t MechType = 0;

// Sets MechName to the chosen row's code followed by MechSuffix, or empties it when MechType
// names no row (the save then refuses). Cannot fail.
void MakeMechName();

// The row whose name is text, ignoring ASCII letter case, or NoMech. This is the list's position
// for the text its field shows.
[[nodiscard]] std::int32_t FindMechByName(std::string_view text) noexcept;

// The row whose code is text, ignoring ASCII letter case, or NoMech.
[[nodiscard]] std::int32_t FindMechByCode(std::string_view text) noexcept;

// The first row, in list order, whose name begins with prefix, ignoring ASCII letter case, or
// NoMech; an empty prefix completes nothing. This is the row that typing prefix selects.
[[nodiscard]] std::int32_t CompleteMech(std::string_view prefix) noexcept;

// The row an arrow key moves the list to from position: the next row for step +1 (Down), the
// previous for -1 (Up), staying at either end. From NoMech, Down gives the first row and Up
// NoMech (nothing happens).
[[nodiscard]] std::int32_t StepMech(std::int32_t position, int step) noexcept;

// The row PageDown (pages +1) or PageUp (-1) moves the closed list to from position: as far as
// the open list shows rows, less one, as Windows' list moves, staying at either end. From
// NoMech, as StepMech.
[[nodiscard]] std::int32_t PageMech(std::int32_t position, int pages) noexcept;

// The row whose value (code and suffix) is exactly field, if any.
[[nodiscard]] std::optional<std::int32_t> FindMechByField(std::string_view field);

}  // namespace tkx::config
