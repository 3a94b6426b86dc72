/*
 * Holds the storage for the flag TpmStartupSequence sets and tests.
 */
#include "peim/core/running_from_memory.h"

PEIM_MODULE_DATA UINT8 RunningFromMemory = 0;
