# RC4's keystream loop for x86-64 (System V): the body of Rc4Crypt there.
#
#   void zarvelo_rc4_crypt_x86_64(Rc4State* state, const uint8_t* in, uint8_t* out, size_t size)
#
# Rc4State is 256 32-bit cells, then i, then j (offsets 0, 1024, 1028).
#
# What decides the speed is memory order, not arithmetic. Each byte loads
# S[i] and stores to S[j], where j is known only late. A processor that runs
# the loads of S[i] far ahead of those stores finds now and then that one of
# them read a cell that a store it overtook was about to write, and starts
# over from there. So here the address of each byte's load of S[i] is made to
# wait for the j of five bytes before: the load still runs ahead of the four
# stores in between, but no further. On Zen 3 (MB/s, one thread): loads left
# free 735, a lag of one byte 430, two 680, five 920 (four and six within a
# few per cent of five); OpenSSL's assembly 760. Byte cells (490), a wider
# cell stride and fixing up early loads in software with cmov were slower.
#
# The lag costs one AND per byte: the lag registers always hold zero, but
# zero computed from j, and they enter the address as an index.

    .intel_syntax noprefix
    .text

# rdi  S                      r10  i of the next byte (0..255, upper bits zero)
# rsi  in                     r11  j (0..255, upper bits zero)
# rdx  out                    r8   &S[i] at the start of a group
# rcx  bytes left             r9   eight keystream bytes being gathered
# eax  S[i], then the index   ebx  S[j]
# r12 r13 r14 r15 rbp         the lag registers

# One byte the plain way: S[i] and S[j] swapped, the byte XORed.
.macro RC4_SINGLE_BYTE
    mov eax, [rdi + r10*4]
    add r11b, al
    mov ebx, [rdi + r11*4]
    mov [rdi + r11*4], eax
    mov [rdi + r10*4], ebx
    add r10b, 1
    add al, bl
    movzx eax, byte ptr [rdi + rax*4]
    xor al, [rsi]
    mov [rdx], al
    add rsi, 1
    add rdx, 1
    sub rcx, 1
.endm

# Byte k of a group of 64 (k the assembler symbol), i + k not wrapping; lag
# is the 64-bit lag register and lag32 its low half.
.macro RC4_GROUP_BYTE lag, lag32
    mov eax, [r8 + \lag*4 + 4*k]
    add r11b, al
    mov \lag32, r11d
    and \lag32, 256
    mov ebx, [rdi + r11*4]
    mov [rdi + r11*4], eax
    mov [r8 + 4*k], ebx
    add al, bl
  .if (k % 8) == 0
    movzx r9d, byte ptr [rdi + rax*4]
  .else
    movzx eax, byte ptr [rdi + rax*4]
    shl rax, 8*(k % 8)
    or r9, rax
  .endif
  .if (k % 8) == 7
    xor r9, [rsi + k - 7]
    mov [rdx + k - 7], r9
  .endif
.endm

# Byte k takes lag register k mod 5.
.macro RC4_GROUP_BYTE_K
  .if (k % 5) == 0
    RC4_GROUP_BYTE r12, r12d
  .elseif (k % 5) == 1
    RC4_GROUP_BYTE r13, r13d
  .elseif (k % 5) == 2
    RC4_GROUP_BYTE r14, r14d
  .elseif (k % 5) == 3
    RC4_GROUP_BYTE r15, r15d
  .else
    RC4_GROUP_BYTE rbp, ebp
  .endif
.endm

# On Windows too, where the callers take the System V convention
# (rc4.cpp) and the object is PE's, without ELF's directives.
    .globl zarvelo_rc4_crypt_x86_64
#ifdef __ELF__
    .type zarvelo_rc4_crypt_x86_64, @function
#endif
    .p2align 5
zarvelo_rc4_crypt_x86_64:
    .cfi_startproc
    push rbx
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset rbx, 0
    push rbp
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset rbp, 0
    push r12
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset r12, 0
    push r13
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset r13, 0
    push r14
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset r14, 0
    push r15
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset r15, 0

    mov r10d, [rdi + 1024]
    add r10b, 1
    mov r11d, [rdi + 1028]
    xor r12d, r12d
    xor r13d, r13d
    xor r14d, r14d
    xor r15d, r15d
    xor ebp, ebp
    test rcx, rcx
    jz .Ldone

    # Single bytes until i is a multiple of 64, so that no group wraps.
.Lalign:
    test r10d, 63
    jz .Lgroups
    RC4_SINGLE_BYTE
    jnz .Lalign
    jmp .Ldone

.Lgroups:
    cmp rcx, 64
    jb .Ltail
    .p2align 6
.Lgroup:
    lea r8, [rdi + r10*4]
    .set k, 0
    .rept 64
    RC4_GROUP_BYTE_K
    .set k, k + 1
    .endr
    add r10b, 64
    add rsi, 64
    add rdx, 64
    sub rcx, 64
    cmp rcx, 64
    jae .Lgroup

.Ltail:
    test rcx, rcx
    jz .Ldone
.Lsingle:
    RC4_SINGLE_BYTE
    jnz .Lsingle

.Ldone:
    sub r10b, 1
    mov [rdi + 1024], r10d
    mov [rdi + 1028], r11d
    pop r15
    .cfi_adjust_cfa_offset -8
    .cfi_restore r15
    pop r14
    .cfi_adjust_cfa_offset -8
    .cfi_restore r14
    pop r13
    .cfi_adjust_cfa_offset -8
    .cfi_restore r13
    pop r12
    .cfi_adjust_cfa_offset -8
    .cfi_restore r12
    pop rbp
    .cfi_adjust_cfa_offset -8
    .cfi_restore rbp
    pop rbx
    .cfi_adjust_cfa_offset -8
    .cfi_restore rbx
    ret
    .cfi_endproc
#ifdef __ELF__
    .size zarvelo_rc4_crypt_x86_64, .-zarvelo_rc4_crypt_x86_64

    .section .note.GNU-stack,"",@progbits
#endif
