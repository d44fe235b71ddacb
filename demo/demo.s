@ Demo ROM for scripts/run.sh: a mode 3 colour gradient that scrolls one step every frame.
    .include "header.inc"
    GBA_HEADER "TOVRIK DEMO", "TDEM"

    mov     r0, #0x04000000
    ldr     r1, =0x0403             @ mode 3, BG2 on
    strh    r1, [r0]
    mov     r5, #0                  @ frame counter
frame:
    @ wait for the start of VBlank (VCOUNT == 160)
    ldr     r0, =0x04000006
1:  ldrh    r1, [r0]
    cmp     r1, #160
    bne     1b
    mov     r2, #0x06000000         @ VRAM
    mov     r3, #0                  @ y
row:
    mov     r4, #0                  @ x
col:
    add     r6, r4, r5
    and     r6, r6, #0x1F           @ red from x + frame
    and     r7, r3, #0x1F
    orr     r6, r6, r7, lsl #5      @ green from y
    add     r7, r3, r5
    and     r7, r7, #0x1F
    orr     r6, r6, r7, lsl #10     @ blue from y + frame
    strh    r6, [r2], #2
    add     r4, r4, #1
    cmp     r4, #240
    blt     col
    add     r3, r3, #1
    cmp     r3, #160
    blt     row
    add     r5, r5, #1
    @ wait until VBlank ends so one frame is drawn once
2:  ldrh    r1, [r0]
    cmp     r1, #160
    beq     2b
    b       frame
    .pool
