// The 64-bit arithmetic helpers of the IA-32 Windows ABI that clang emits for the image:
// _alldiv, _aulldiv, _allrem, _aullrem and _allmul take their two operands on the stack and pop
// them (ret 16), returning in EDX:EAX; the shifts take the value in EDX:EAX and the count in CL.
// In the image each helper sits in a section of its own that the linker may discard, so only the
// helpers the optimised module calls are linked (file-scope assembly in .text would always stay).
#include "peim/support/ia32/int64_helpers.h"

#if defined(_WIN32)
#define MB_SYM(name) "_" #name
#define MB_HELPER_SECTION(name) ".section .text$" #name ",\"xr\",discard," MB_SYM(name) "\n"
#else
#define MB_SYM(name) #name
#define MB_HELPER_SECTION(name) ".text\n"
#endif
// The start of a helper: its section, then its global label. Each helper ends back in .text.
#define MB_HELPER(name) MB_HELPER_SECTION(name) ".globl " MB_SYM(name) "\n" MB_SYM(name) ":\n"
#define MB_HELPER_END ".text\n"

extern "C" {

UINT64 __attribute__((cdecl)) MbUnsignedDivide(UINT64 a, UINT64 b) {
  return DivideU64(a, b).Quotient;
}

UINT64 __attribute__((cdecl)) MbUnsignedRemainder(UINT64 a, UINT64 b) {
  return DivideU64(a, b).Remainder;
}

static UINT64 Magnitude(INT64 value) {
  return value < 0 ? ~static_cast<UINT64>(value) + 1 : static_cast<UINT64>(value);
}

INT64 __attribute__((cdecl)) MbSignedDivide(INT64 a, INT64 b) {
  const UINT64 quotient = DivideU64(Magnitude(a), Magnitude(b)).Quotient;
  return ((a < 0) != (b < 0)) ? static_cast<INT64>(~quotient + 1) : static_cast<INT64>(quotient);
}

INT64 __attribute__((cdecl)) MbSignedRemainder(INT64 a, INT64 b) {
  const UINT64 remainder = DivideU64(Magnitude(a), Magnitude(b)).Remainder;
  return a < 0 ? static_cast<INT64>(~remainder + 1) : static_cast<INT64>(remainder);
}

} // extern "C"

// The assembly below keeps one instruction a line.
// clang-format off
// Re-pushes the four operand dwords for a cdecl call, then pops the caller's copy.
#define MB_STACK_THUNK(name, target)                                                               \
  __asm__(MB_HELPER(name)                                                                          \
          "  pushl 16(%esp)\n"                                                                     \
          "  pushl 16(%esp)\n"                                                                     \
          "  pushl 16(%esp)\n"                                                                     \
          "  pushl 16(%esp)\n"                                                                     \
          "  call " MB_SYM(target) "\n"                                                            \
          "  addl $16, %esp\n"                                                                     \
          "  ret $16\n" MB_HELPER_END);

MB_STACK_THUNK(_aulldiv, MbUnsignedDivide)
MB_STACK_THUNK(_aullrem, MbUnsignedRemainder)
MB_STACK_THUNK(_alldiv, MbSignedDivide)
MB_STACK_THUNK(_allrem, MbSignedRemainder)

__asm__(MB_HELPER(_allmul)
        "  pushl %ebx\n"
        "  movl 8(%esp), %eax\n"   // a low
        "  movl 16(%esp), %ebx\n"  // b low
        "  movl 12(%esp), %ecx\n"  // a high
        "  imull %ebx, %ecx\n"     // a high * b low
        "  movl 20(%esp), %edx\n"  // b high
        "  imull %eax, %edx\n"     // b high * a low
        "  addl %edx, %ecx\n"
        "  mull %ebx\n"            // a low * b low
        "  addl %ecx, %edx\n"
        "  popl %ebx\n"
        "  ret $16\n" MB_HELPER_END);

__asm__(MB_HELPER(_allshl)
        "  cmpb $64, %cl\n"
        "  jae 2f\n"
        "  cmpb $32, %cl\n"
        "  jae 1f\n"
        "  shldl %cl, %eax, %edx\n"
        "  shll %cl, %eax\n"
        "  ret\n"
        "1:\n"
        "  movl %eax, %edx\n"
        "  xorl %eax, %eax\n"
        "  andb $31, %cl\n"
        "  shll %cl, %edx\n"
        "  ret\n"
        "2:\n"
        "  xorl %eax, %eax\n"
        "  xorl %edx, %edx\n"
        "  ret\n" MB_HELPER_END);

__asm__(MB_HELPER(_aullshr)
        "  cmpb $64, %cl\n"
        "  jae 2f\n"
        "  cmpb $32, %cl\n"
        "  jae 1f\n"
        "  shrdl %cl, %edx, %eax\n"
        "  shrl %cl, %edx\n"
        "  ret\n"
        "1:\n"
        "  movl %edx, %eax\n"
        "  xorl %edx, %edx\n"
        "  andb $31, %cl\n"
        "  shrl %cl, %eax\n"
        "  ret\n"
        "2:\n"
        "  xorl %eax, %eax\n"
        "  xorl %edx, %edx\n"
        "  ret\n" MB_HELPER_END);

__asm__(MB_HELPER(_allshr)
        "  cmpb $64, %cl\n"
        "  jae 2f\n"
        "  cmpb $32, %cl\n"
        "  jae 1f\n"
        "  shrdl %cl, %edx, %eax\n"
        "  sarl %cl, %edx\n"
        "  ret\n"
        "1:\n"
        "  movl %edx, %eax\n"
        "  sarl $31, %edx\n"
        "  andb $31, %cl\n"
        "  sarl %cl, %eax\n"
        "  ret\n"
        "2:\n"
        "  sarl $31, %edx\n"
        "  movl %edx, %eax\n"
        "  ret\n" MB_HELPER_END);
// clang-format on
