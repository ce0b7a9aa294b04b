#include "Mechs.h"

#include <string>

#include "Config.h"

namespace tkx {

void MakeMechName() {
    if (MechType < 0 || static_cast<std::size_t>(MechType) >= Mechs.size()) {
        MechName.clear();
        return;
    }
    const MechEntry& mech = Mechs[static_cast<std::size_t>(MechType)];
    MechName = std::string(mech.Code) + std::string(MechSuffix);
}

std::optional<std::int32_t> FindMechByField(std::string_view field) {
    if (field.size() != MechFieldLength || !field.ends_with(MechSuffix)) return std::nullopt;
    for (std::size_t i = 0; i < Mechs.size(); ++i) {
        if (field.starts_with(Mechs[i].Code)) return static_cast<std::int32_t>(i);
    }
    return std::nullopt;
}

}  // namespace tkx

namespace tkx {

static_assert(
    [] {
        for (const MechEntry& mech : Mechs) {
            if (mech.Code.size() + MechSuffix.size() != MechFieldLength) return false;
        }
        return true;
    }(),
    "every catalogue value must fill the mech field exactly");

}  // namespace tkx
