// The 4096-slot ARM instruction table, generated at compile time from the row lists of the interpreter files.
#include "core/gba/arm/arm_internal.h"
#include "core/gba/arm/arm_rows_00_0f.h"
#include "core/gba/arm/arm_rows_10_7f.h"
#include "core/gba/arm/arm_rows_80_ff.h"

namespace {
using ArmRowList = std::span<const ArmInsnRow>;

constexpr std::array armRowLists{
    ArmRowList(armRows00to0F),
    ArmRowList(armRows10to7F),
    ArmRowList(armRows80toFF),
};

static_assert(insnRowsValid<kArmInsnSlots>(armRowLists),
              "an ARM row has a value outside its mask or the table");
static_assert(insnTableFirstOverlap<kArmInsnSlots>(armRowLists) == -1, "two ARM rows fill the same slot");
} // namespace

constexpr std::array<ArmInsnHandler, kArmInsnSlots> armInsnTableBuilt =
    buildInsnTable<kArmInsnSlots>(armRowLists, &armUnknownInsn);
const std::array<ArmInsnHandler, kArmInsnSlots> armInsnTable = armInsnTableBuilt;
