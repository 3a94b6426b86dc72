/*
 * Joins the names of a mask's banks with single spaces; a mask that yields no bank gives "none".
 */
#include "tools/mbsim/replay/bank_list.h"

#include "sim/eventlog/algorithms.h"

namespace mbsim {

std::string BankList(uint32_t mask) {
  std::string text;
  for (const eventlog::AlgorithmSize& bank : eventlog::AlgorithmsOfBankMask(mask)) {
    text += (text.empty() ? "" : " ") + eventlog::AlgorithmName(bank.id);
  }
  return text.empty() ? "none" : text;
}

} // namespace mbsim
