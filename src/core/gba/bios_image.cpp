// Built-in BIOS image: vectors, SWI dispatcher, interrupt waits, arithmetic, IRQ and undefined handlers.
#include "core/gba/gba.h"

namespace {

constexpr int kWords = kBuiltInBiosSize / 4;

// One little-endian ARM word per entry; the offset in each comment is from 0x00000000.
constexpr u32 kImage[kWords] = {
    // Exception vectors. The three zero words execute as ANDEQ R0,R0,R0 and fall through.
    0xEA000006, // 000  b 0x020 (reset)
    0xEA000093, // 004  b 0x258 (undefined instruction)
    0xEA000006, // 008  b 0x028 (SWI)
    0x00000000, // 00C  .word 0
    0x00000000, // 010  .word 0
    0x00000000, // 014  .word 0
    0xEA000088, // 018  b 0x240 (IRQ)
    0x00000000, // 01C  .word 0 (FIQ: falls through to 0x020)
    // Reset: start the cartridge.
    0xE3A00302, // 020  mov r0, #0x08000000
    0xE1A0F000, // 024  mov pc, r0
    // SWI dispatcher: runs the routine in System mode with the caller's IRQ bit, so a wait call made with
    // interrupts enabled can take interrupts while it halts; R2 survives, R0, R1 and R3 carry results.
    0xE92D5800, // 028  stmfd sp!, {r11, r12, lr}
    0xE55EC002, // 02C  ldrb r12, [lr, #-2]
    0xE28FB03C, // 030  add r11, pc, #0x3C (r11 = 0x074, the table)
    0xE79BC10C, // 034  ldr r12, [r11, r12, lsl #2]
    0xE14FB000, // 038  mrs r11, spsr
    0xE92D0800, // 03C  stmfd sp!, {r11}
    0xE20BB080, // 040  and r11, r11, #0x80
    0xE38BB01F, // 044  orr r11, r11, #0x1F
    0xE129F00B, // 048  msr cpsr_fc, r11
    0xE92D4004, // 04C  stmfd sp!, {r2, lr}
    0xE1A0E00F, // 050  mov lr, pc
    0xE1A0F00C, // 054  mov pc, r12
    0xE8BD4004, // 058  ldmfd sp!, {r2, lr}
    0xE3A0C0D3, // 05C  mov r12, #0xD3
    0xE129F00C, // 060  msr cpsr_fc, r12
    0xE8BD0800, // 064  ldmfd sp!, {r11}
    0xE169F00B, // 068  msr spsr_fc, r11
    0xE8BD5800, // 06C  ldmfd sp!, {r11, r12, lr}
    0xE1B0F00E, // 070  movs pc, lr
    // SWI routine table, numbers 0x00-0x09 (only 0x04 and 0x05 ever arrive here).
    0x0000009C, // 074  .word 0x09C
    0x0000009C, // 078  .word 0x09C
    0x0000009C, // 07C  .word 0x09C
    0x0000009C, // 080  .word 0x09C
    0x000001F8, // 084  .word 0x1F8
    0x000001F0, // 088  .word 0x1F0
    0x000000AC, // 08C  .word 0x0AC
    0x000000A0, // 090  .word 0x0A0
    0x000000FC, // 094  .word 0x0FC
    0x00000168, // 098  .word 0x168
    // Empty routine.
    0xE12FFF1E, // 09C  bx lr
    // DivArm: operands swapped, then Div.
    0xE1A03000, // 0A0  mov r3, r0
    0xE1A00001, // 0A4  mov r0, r1
    0xE1A01003, // 0A8  mov r1, r3
    // Div: R0 / R1 by shift-and-subtract. R12 bit 31 = quotient sign, bit 30 = numerator sign.
    0xE2113102, // 0AC  ands r3, r1, #0x80000000
    0x42611000, // 0B0  rsbmi r1, r1, #0
    0xE033C040, // 0B4  eors r12, r3, r0, asr #32
    0x22600000, // 0B8  rsbcs r0, r0, #0
    0xE1A02001, // 0BC  mov r2, r1
    0xE15200A0, // 0C0  cmp r2, r0, lsr #1
    0x91A02082, // 0C4  movls r2, r2, lsl #1
    0x3AFFFFFC, // 0C8  bcc 0x0C0
    0xE1500002, // 0CC  cmp r0, r2
    0xE0A33003, // 0D0  adc r3, r3, r3
    0x20400002, // 0D4  subcs r0, r0, r2
    0xE1320001, // 0D8  teq r2, r1
    0x11A020A2, // 0DC  movne r2, r2, lsr #1
    0x1AFFFFF9, // 0E0  bne 0x0CC
    0xE1A01000, // 0E4  mov r1, r0
    0xE1A00003, // 0E8  mov r0, r3
    0xE1B0C08C, // 0EC  movs r12, r12, lsl #1
    0x22600000, // 0F0  rsbcs r0, r0, #0
    0x42611000, // 0F4  rsbmi r1, r1, #0
    0xE12FFF1E, // 0F8  bx lr
    // Sqrt: Newton steps from a power-of-two guess, each with an unsigned shift-and-subtract divide.
    0xE92D0010, // 0FC  stmfd sp!, {r4}
    0xE1A0C000, // 100  mov r12, r0
    0xE3A01001, // 104  mov r1, #1
    0xE1500001, // 108  cmp r0, r1
    0x81A000A0, // 10C  movhi r0, r0, lsr #1
    0x81A01081, // 110  movhi r1, r1, lsl #1
    0x8AFFFFFB, // 114  bhi 0x108
    0xE1A04001, // 118  mov r4, r1
    0xE1A0000C, // 11C  mov r0, r12
    0xE1A02004, // 120  mov r2, r4
    0xE3A03000, // 124  mov r3, #0
    0xE15200A0, // 128  cmp r2, r0, lsr #1
    0x91A02082, // 12C  movls r2, r2, lsl #1
    0x3AFFFFFC, // 130  bcc 0x128
    0xE1500002, // 134  cmp r0, r2
    0xE0A33003, // 138  adc r3, r3, r3
    0x20400002, // 13C  subcs r0, r0, r2
    0xE1320004, // 140  teq r2, r4
    0x11A020A2, // 144  movne r2, r2, lsr #1
    0x1AFFFFF9, // 148  bne 0x134
    0xE0811003, // 14C  add r1, r1, r3
    0xE1A010A1, // 150  mov r1, r1, lsr #1
    0xE1510004, // 154  cmp r1, r4
    0x3AFFFFEE, // 158  bcc 0x118
    0xE1A00004, // 15C  mov r0, r4
    0xE8BD0010, // 160  ldmfd sp!, {r4}
    0xE12FFF1E, // 164  bx lr
    // ArcTan: odd polynomial in 1.14 fixed point; the coefficients do not fit one ARM immediate, so
    // each is added in two parts.
    0xE0010090, // 168  mul r1, r0, r0
    0xE1A01741, // 16C  mov r1, r1, asr #14
    0xE2611000, // 170  rsb r1, r1, #0
    0xE3A030A9, // 174  mov r3, #0xA9
    0xE0030391, // 178  mul r3, r1, r3
    0xE1A03743, // 17C  mov r3, r3, asr #14
    0xE2833E39, // 180  add r3, r3, #0x390
    0xE0030391, // 184  mul r3, r1, r3
    0xE1A03743, // 188  mov r3, r3, asr #14
    0xE2833C09, // 18C  add r3, r3, #0x900
    0xE283301C, // 190  add r3, r3, #0x1C
    0xE0030391, // 194  mul r3, r1, r3
    0xE1A03743, // 198  mov r3, r3, asr #14
    0xE2833C0F, // 19C  add r3, r3, #0xF00
    0xE28330B6, // 1A0  add r3, r3, #0xB6
    0xE0030391, // 1A4  mul r3, r1, r3
    0xE1A03743, // 1A8  mov r3, r3, asr #14
    0xE2833C16, // 1AC  add r3, r3, #0x1600
    0xE28330AA, // 1B0  add r3, r3, #0xAA
    0xE0030391, // 1B4  mul r3, r1, r3
    0xE1A03743, // 1B8  mov r3, r3, asr #14
    0xE2833A02, // 1BC  add r3, r3, #0x2000
    0xE2833081, // 1C0  add r3, r3, #0x81
    0xE0030391, // 1C4  mul r3, r1, r3
    0xE1A03743, // 1C8  mov r3, r3, asr #14
    0xE2833C36, // 1CC  add r3, r3, #0x3600
    0xE2833051, // 1D0  add r3, r3, #0x51
    0xE0030391, // 1D4  mul r3, r1, r3
    0xE1A03743, // 1D8  mov r3, r3, asr #14
    0xE2833CA2, // 1DC  add r3, r3, #0xA200
    0xE28330F9, // 1E0  add r3, r3, #0xF9
    0xE0000093, // 1E4  mul r0, r3, r0
    0xE1A00840, // 1E8  mov r0, r0, asr #16
    0xE12FFF1E, // 1EC  bx lr
    // VBlankIntrWait: discard old flags, wait for V-blank.
    0xE3A00001, // 1F0  mov r0, #1
    0xE3A01001, // 1F4  mov r1, #1
    // IntrWait. With R0 = 0 the first halt store goes to R12 + 0x301 while R12 still holds this routine's
    // own address, i.e. into the BIOS area, where the bus drops it: no halt before the first check.
    0xE92D4010, // 1F8  stmfd sp!, {r4, lr}
    0xE3A03000, // 1FC  mov r3, #0
    0xE3A04001, // 200  mov r4, #1
    0xE3500000, // 204  cmp r0, #0
    0x1B000004, // 208  blne 0x220 (discard flags already set)
    0xE5CC3301, // 20C  strb r3, [r12, #0x301] (HALTCNT: halt)
    0xEB000002, // 210  bl 0x220
    0x0AFFFFFC, // 214  beq 0x20C
    0xE8BD4010, // 218  ldmfd sp!, {r4, lr}
    0xE12FFF1E, // 21C  bx lr
    // Flag check: with IME off, take the wanted bits out of the flags the game's handler left at 0x03007FF8.
    0xE3A0C301, // 220  mov r12, #0x04000000
    0xE5CC3208, // 224  strb r3, [r12, #0x208] (IME = 0)
    0xE15C20B8, // 228  ldrh r2, [r12, #-8]
    0xE0110002, // 22C  ands r0, r1, r2
    0x10222000, // 230  eorne r2, r2, r0
    0x114C20B8, // 234  strneh r2, [r12, #-8]
    0xE5CC4208, // 238  strb r4, [r12, #0x208] (IME = 1)
    0xE12FFF1E, // 23C  bx lr
    // IRQ handler: call the game's handler stored at 0x03007FFC with R0 = 0x04000000.
    0xE92D500F, // 240  stmfd sp!, {r0-r3, r12, lr}
    0xE3A00301, // 244  mov r0, #0x04000000
    0xE28FE000, // 248  add lr, pc, #0
    0xE510F004, // 24C  ldr pc, [r0, #-4]
    0xE8BD500F, // 250  ldmfd sp!, {r0-r3, r12, lr}
    0xE25EF004, // 254  subs pc, lr, #4
    // Undefined-instruction handler: hands over to a debugging cartridge's monitor when one is present
    // (0xA5 at 0x0800009C), then returns on the Supervisor stack frame.
    0xE59FD044, // 258  ldr sp, [pc, #0x44] (0x03007FF0)
    0xE92D5000, // 25C  stmfd sp!, {r12, lr}
    0xE14FC000, // 260  mrs r12, spsr
    0xE10FE000, // 264  mrs lr, cpsr
    0xE92D5000, // 268  stmfd sp!, {r12, lr}
    0xE3A0C302, // 26C  mov r12, #0x08000000
    0xE5DCE09C, // 270  ldrb lr, [r12, #0x9C]
    0xE33E00A5, // 274  teq lr, #0xA5
    0x1A000004, // 278  bne 0x290
    0xE5DCE0B4, // 27C  ldrb lr, [r12, #0xB4]
    0xE31E0080, // 280  tst lr, #0x80
    0xE28FE004, // 284  add lr, pc, #4
    0x159FF018, // 288  ldrne pc, [pc, #0x18] (0x09FE2000)
    0x059FF018, // 28C  ldreq pc, [pc, #0x18] (0x09FFC000)
    0xE59FD018, // 290  ldr sp, [pc, #0x18] (0x03007FE0)
    0xE8BD5000, // 294  ldmfd sp!, {r12, lr}
    0xE169F00C, // 298  msr spsr_fc, r12
    0xE8BD5000, // 29C  ldmfd sp!, {r12, lr}
    0xE25EF004, // 2A0  subs pc, lr, #4
    // Data words: undefined-mode stack, the two monitor entry points, Supervisor stack frame.
    0x03007FF0, // 2A4  .word 0x03007FF0
    0x09FE2000, // 2A8  .word 0x09FE2000
    0x09FFC000, // 2AC  .word 0x09FFC000
    0x03007FE0, // 2B0  .word 0x03007FE0
};

struct ImageBytes {
    u8 b[kBuiltInBiosSize];
};

constexpr ImageBytes toBytes() {
    ImageBytes out{};
    for (int i = 0; i < kWords; ++i)
        for (int k = 0; k < 4; ++k)
            out.b[i * 4 + k] = u8(kImage[i] >> (8 * k));
    return out;
}
constexpr ImageBytes kBytes = toBytes();

// The layout the rest of the machine relies on: vectors, the SWI table and the data words.
static_assert(kImage[0] == 0xEA000006 && kImage[2] == 0xEA000006 && kImage[6] == 0xEA000088);
static_assert(kImage[0x074 / 4] == 0x09C && kImage[0x084 / 4] == 0x1F8 && kImage[0x098 / 4] == 0x168);
static_assert(kImage[0x2A4 / 4] == 0x03007FF0 && kImage[0x2B0 / 4] == 0x03007FE0);

} // namespace

const u8 (&myROM)[kBuiltInBiosSize] = kBytes.b;
