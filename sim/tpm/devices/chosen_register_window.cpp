/*
 * Feeds reads of the TPM window from one byte cursor that ignores the offset, so the order and
 * widths of the reads alone decide which bytes each gets.
 */
#include "sim/tpm/devices/chosen_register_window.h"

namespace sim {

std::shared_ptr<ChosenRegisterWindow> ChosenRegisterWindow::Install(Machine& machine,
                                                                    std::vector<uint8_t> values,
                                                                    uint8_t rest,
                                                                    uint64_t access_ticks) {
  auto window = std::make_shared<ChosenRegisterWindow>(std::move(values), rest);
  MapTpmWindow(machine, window, access_ticks);
  return window;
}

uint64_t ChosenRegisterWindow::Read(uint32_t, unsigned width) {
  uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    // A read may straddle the end: with only 0x12 left and rest_ 0xFF, four bytes read as
    // 0xFFFFFF12.
    const uint8_t byte = next_ < values_.size() ? values_[next_++] : rest_;
    value |= static_cast<uint64_t>(byte) << (8 * i);
  }
  return value;
}

} // namespace sim
