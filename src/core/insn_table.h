// Compile-time instruction-table generator shared by the interpreters: rows of {mask, value, entry} turned
// into a table, with the checks that the build asserts on (every row inside its table, no slot filled twice).
#pragma once
#include <array>
#include <cstddef>
#include <span>
#include "core/types.h"

template <typename Handler> struct InsnRow {
    u32 mask;
    u32 value;
    Handler handler;
};

// True when every row's value lies inside its mask and inside the table.
template <std::size_t Slots, typename Handler, std::size_t Lists>
constexpr bool insnRowsValid(const std::array<std::span<const InsnRow<Handler>>, Lists> &lists) {
    for (const auto &list : lists)
        for (const auto &row : list)
            if ((row.value & ~row.mask) != 0 || row.value >= Slots) return false;
    return true;
}

// Calls f(slot) for every slot a row covers: the value with every subset of the free bits set.
template <std::size_t Slots, typename Handler, typename F>
constexpr void insnForEachSlot(const InsnRow<Handler> &row, F &&f) {
    const u32 freeBits = ~row.mask & u32(Slots - 1);
    u32 sub = 0;
    do {
        f(row.value | sub);
        sub = (sub - freeBits) & freeBits;
    } while (sub != 0);
}

// The first slot that two rows fill, or -1 when no slot is filled twice.
template <std::size_t Slots, typename Handler, std::size_t Lists>
constexpr int insnTableFirstOverlap(const std::array<std::span<const InsnRow<Handler>>, Lists> &lists) {
    std::array<u8, Slots> filled{};
    int overlap = -1;
    for (const auto &list : lists)
        for (const auto &row : list)
            insnForEachSlot<Slots>(row, [&](u32 slot) {
                if (filled[slot] && overlap < 0) overlap = int(slot);
                filled[slot] = 1;
            });
    return overlap;
}

template <std::size_t Slots, typename Handler, std::size_t Lists>
constexpr std::array<Handler, Slots>
buildInsnTable(const std::array<std::span<const InsnRow<Handler>>, Lists> &lists, Handler fallback) {
    std::array<Handler, Slots> table{};
    for (auto &h : table)
        h = fallback;
    for (const auto &list : lists)
        for (const auto &row : list)
            insnForEachSlot<Slots>(row, [&](u32 slot) { table[slot] = row.handler; });
    return table;
}
