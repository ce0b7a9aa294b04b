/*
 * Turns a list position into the mech field's value and back, and moves a selection through the
 * list. The lookups scan Mechs in list order and return the first match. MakeMechName is the one
 * function here that uses shared state: it reads MechType and writes MechName, so MechType must be
 * set first and the save must come after.
 */
#include "Mechs.h"

#include <string>

#include "AsciiCase.h"
#include "Config.h"
#include "FormDescription.h"

namespace tkx::config {
void MakeMechName() {
    if (MechType < 0 || static_cast<std::size_t>(MechType) >= Mechs.size()) {
        MechName.clear();
        return;
    }
    const MechEntry& mech = Mechs[static_cast<std::size_t>(MechType)];
    // Row 0 gives "frm" + "00usr" = "frm00usr", the field's 8 bytes.
    MechName = std::string(mech.Code) + std::string(MechSuffix);
}

std::int32_t FindMechByName(std::string_view text) noexcept {
    for (std::size_t i = 0; i < Mechs.size(); ++i) {
        if (platform::SameIgnoringAsciiCase(Mechs[i].Name, text))
            return static_cast<std::int32_t>(i);
    }
    return NoMech;
}

std::int32_t FindMechByCode(std::string_view text) noexcept {
    for (std::size_t i = 0; i < Mechs.size(); ++i) {
        if (platform::SameIgnoringAsciiCase(Mechs[i].Code, text))
            return static_cast<std::int32_t>(i);
    }
    return NoMech;
}

std::int32_t CompleteMech(std::string_view prefix) noexcept {
    if (prefix.empty()) return NoMech;
    for (std::size_t i = 0; i < Mechs.size(); ++i) {
        const std::string_view name = Mechs[i].Name;
        if (name.size() >= prefix.size() &&
            platform::SameIgnoringAsciiCase(name.substr(0, prefix.size()), prefix)) {
            // The first match wins: "war" gives Warhammer IIC (17), and only "warhaw" reaches
            // Warhawk (18).
            return static_cast<std::int32_t>(i);
        }
    }
    return NoMech;
}

std::int32_t StepMech(std::int32_t position, int step) noexcept {
    const auto last = static_cast<std::int32_t>(Mechs.size()) - 1;
    if (position < 0 || position > last) return step > 0 ? 0 : NoMech;
    const std::int32_t next = position + (step > 0 ? 1 : step < 0 ? -1 : 0);
    return next < 0 ? 0 : next > last ? last : next;
}

std::int32_t PageMech(std::int32_t position, int pages) noexcept {
    const auto last = static_cast<std::int32_t>(Mechs.size()) - 1;
    if (position < 0 || position > last) return StepMech(position, pages);
    // A page is 8 - 1 = 7 rows: from 20, down gives 27, held to 23; from 3, up gives -4, held to
    // 0.
    const std::int32_t next = position + (pages > 0 ? 1 : -1) * (MECHLIST_VISIBLE_ITEMS - 1);
    return next < 0 ? 0 : next > last ? last : next;
}

std::optional<std::int32_t> FindMechByField(std::string_view field) {
    // With the length and suffix fixed, exactly three bytes remain, so starts_with below compares
    // the whole code. Case counts here: "FRM00usr" matches no row.
    if (field.size() != MechFieldLength || !field.ends_with(MechSuffix)) return std::nullopt;
    for (std::size_t i = 0; i < Mechs.size(); ++i) {
        if (field.starts_with(Mechs[i].Code)) return static_cast<std::int32_t>(i);
    }
    return std::nullopt;
}

}  // namespace tkx::config

namespace tkx::config {

// A row whose code is not three letters long stops the build here, before WriteConfig could refuse
// its name at run time.
static_assert(
    [] {
        for (const MechEntry& mech : Mechs) {
            if (mech.Code.size() + MechSuffix.size() != MechFieldLength) return false;
        }
        return true;
    }(),
    "every catalogue value must fill the mech field exactly");

}  // namespace tkx::config
