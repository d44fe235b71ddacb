@ Demo ROM for scripts/run.sh: a mode 3 colour gradient that scrolls one step every frame, over a
@ four-note arpeggio on square channel 2.
    .include "header.inc"
    GBA_HEADER "TOVRIK DEMO", "TDEM"

    mov     r0, #0x04000000
    ldr     r1, =0x0403             @ mode 3, BG2 on
    strh    r1, [r0]
    mov     r1, #0x80
    strh    r1, [r0, #0x84]         @ SOUNDCNT_X: sound on
    ldr     r1, =0xFF77
    strh    r1, [r0, #0x80]         @ SOUNDCNT_L: tone channels at full volume on both sides
    mov     r1, #2
    strh    r1, [r0, #0x82]         @ SOUNDCNT_H: tone channels at 100 %
    mov     r5, #0                  @ frame counter
frame:
    @ wait for the start of VBlank (VCOUNT == 160)
    ldr     r0, =0x04000006
1:  ldrh    r1, [r0]
    cmp     r1, #160
    bne     1b
    tst     r5, #15                 @ a new note every 16 frames
    bne     3f
    and     r8, r5, #0x30
    adr     r9, notes
    add     r9, r9, r8, lsr #3      @ note (frame / 16) % 4
    ldrh    r8, [r9]
    ldr     r9, =0x04000068
    ldr     r1, =0xF380             @ 50 % duty, volume 15 fading
    strh    r1, [r9]
    orr     r8, r8, #0x8000         @ restart at the note's frequency
    strh    r8, [r9, #4]
3:  mov     r2, #0x06000000         @ VRAM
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
notes:                              @ C5, E5, G5, C6: 2048 - 131072 / Hz
    .hword  1797, 1849, 1881, 1923
    .pool
