/*
 * Wraps the x86 port instructions, with volatile keeping accesses whose results look unused.
 */
#pragma once

// I/O port access.

#include <stdint.h>

namespace qemu {

// The "Nd" constraint allows an immediate port only up to 255; a larger one, such as 0xCF9 for a
// reset, goes through DX.
inline void Out8(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

inline void Out16(uint16_t port, uint16_t value) {
  asm volatile("outw %0, %1" : : "a"(value), "Nd"(port));
}

inline void Out32(uint16_t port, uint32_t value) {
  asm volatile("outl %0, %1" : : "a"(value), "Nd"(port));
}

inline uint32_t In32(uint16_t port) {
  uint32_t value;
  asm volatile("inl %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

inline uint8_t In8(uint16_t port) {
  uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

} // namespace qemu
