// Game Boy CPU: the 256 opcodes after the 0xCB prefix (rotations, shifts, SWAP, BIT, RES, SET), stamped from
// one template.
#include <utility>
#include "core/gb/cpu/cpu_internal.h"

namespace {

template <u8 Op> void gbOpCB() {
    constexpr unsigned x = Op >> 6, y = (Op >> 3) & 7, z = Op & 7;
    if constexpr (x == 1) {
        // BIT reads (HL) at its end; it has no pre-read.
        u8 v;
        if constexpr (z == 6)
            v = gbCpuRead<0>(HL.get());
        else
            v = gbReg8<z>();
        AF.L = u8(ZeroTable[v & (1u << y)] | GB_H_FLAG | (AF.L & GB_C_FLAG));
    } else {
        u8 v;
        if constexpr (z == 6)
            v = gbCpuOperandHL;
        else
            v = gbReg8<z>();
        if constexpr (x == 0)
            v = gbShift<y>(v);
        else if constexpr (x == 2)
            v = u8(v & ~(1u << y));
        else
            v = u8(v | (1u << y));
        if constexpr (z == 6)
            gbCpuWrite<0>(HL.get(), v);
        else
            gbReg8<z>() = v;
    }
}

template <std::size_t... Op> constexpr std::array<gbOpHandler, 256> stampOpTable(std::index_sequence<Op...>) {
    return {&gbOpCB<u8(Op)>...};
}

} // namespace

const std::array<gbOpHandler, 256> gbOpTableCB = stampOpTable(std::make_index_sequence<256>());
