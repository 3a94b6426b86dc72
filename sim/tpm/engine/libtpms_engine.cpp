/*
 * Runs libtpms behind the engine interface. The constructor claims the process-wide
 * g_active_engine, registers the callbacks and starts the library, which then calls back into
 * static functions that work on that engine's NV map and locality. Commands go in through
 * TPMLIB_Process, and a power cycle stops and starts the library while the map stays. The pointer
 * must be set before the library starts and cleared only after it has terminated, since the
 * callbacks dereference it.
 */
#include "sim/tpm/engine/libtpms_engine.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern "C" {
#include <libtpms/tpm_error.h>
#include <libtpms/tpm_library.h>
#include <libtpms/tpm_memory.h>
}

namespace sim {

namespace {

LibtpmsEngine* g_active_engine = nullptr;

} // namespace

// libtpms reaches the engine through plain function pointers; they find the one active engine.
struct LibtpmsCallbacks {
  static TPM_RESULT NvInit() { return TPM_SUCCESS; }

  static TPM_RESULT Load(unsigned char** data, uint32_t* length, uint32_t, const char* name) {
    const auto& nv = g_active_engine->nv_;
    auto it = nv.find(name);
    if (it == nv.end()) {
      return TPM_RETRY; // nothing stored yet: the TPM starts from scratch
    }
    // libtpms releases the buffer with TPM_Free.
    if (TPM_Malloc(data, static_cast<uint32_t>(it->second.size())) != TPM_SUCCESS) {
      return TPM_FAIL;
    }
    std::memcpy(*data, it->second.data(), it->second.size());
    *length = static_cast<uint32_t>(it->second.size());
    return TPM_SUCCESS;
  }

  // Replaces whatever was stored under the name; the bytes are copied into the map, so Nv() shows
  // the state as last stored.
  static TPM_RESULT Store(const unsigned char* data, uint32_t length, uint32_t, const char* name) {
    g_active_engine->nv_[name].assign(data, data + length);
    return TPM_SUCCESS;
  }

  // A missing name is an error only when libtpms says it must exist.
  static TPM_RESULT Delete(uint32_t, const char* name, TPM_BOOL mustExist) {
    const bool erased = g_active_engine->nv_.erase(name) != 0;
    return erased || !mustExist ? TPM_SUCCESS : TPM_FAIL;
  }

  static TPM_RESULT IoInit() { return TPM_SUCCESS; }

  static TPM_RESULT Locality(TPM_MODIFIER_INDICATOR* locality, uint32_t) {
    *locality = g_active_engine->locality_;
    return TPM_SUCCESS;
  }

  static TPM_RESULT PhysicalPresence(TPM_BOOL* present, uint32_t) {
    *present = FALSE;
    return TPM_SUCCESS;
  }
};

LibtpmsEngine::LibtpmsEngine() : LibtpmsEngine(NvState{}) {}

LibtpmsEngine::LibtpmsEngine(NvState nv) : nv_(std::move(nv)) {
  // Stands before the claim and outside the try block, so a refused second engine leaves the first
  // one's pointer in place.
  if (g_active_engine != nullptr) {
    throw std::logic_error("libtpms holds one TPM per process: another LibtpmsEngine exists");
  }
  g_active_engine = this;
  try {
    if (TPMLIB_ChooseTPMVersion(TPMLIB_TPM_VERSION_2) != TPM_SUCCESS) {
      throw std::runtime_error("libtpms: TPM 2.0 is not available");
    }
    // Initialised once and shared by later engines: the functions name no engine themselves but
    // look up the active one at each call.
    static libtpms_callbacks callbacks = {
        .sizeOfStruct = sizeof(libtpms_callbacks),
        .tpm_nvram_init = &LibtpmsCallbacks::NvInit,
        .tpm_nvram_loaddata = &LibtpmsCallbacks::Load,
        .tpm_nvram_storedata = &LibtpmsCallbacks::Store,
        .tpm_nvram_deletename = &LibtpmsCallbacks::Delete,
        .tpm_io_init = &LibtpmsCallbacks::IoInit,
        .tpm_io_getlocality = &LibtpmsCallbacks::Locality,
        .tpm_io_getphysicalpresence = &LibtpmsCallbacks::PhysicalPresence,
    };
    if (TPMLIB_RegisterCallbacks(&callbacks) != TPM_SUCCESS) {
      throw std::runtime_error("libtpms: callbacks not accepted");
    }
    Start();
  } catch (...) {
    // The destructor does not run when the constructor throws, so the claim is given up here;
    // otherwise every later engine would be refused.
    g_active_engine = nullptr;
    throw;
  }
}

LibtpmsEngine::~LibtpmsEngine() {
  TPMLIB_Terminate();
  g_active_engine = nullptr;
}

void LibtpmsEngine::Start() {
  if (TPMLIB_MainInit() != TPM_SUCCESS) {
    throw std::runtime_error("libtpms: TPMLIB_MainInit failed");
  }
}

std::vector<uint8_t> LibtpmsEngine::Execute(uint8_t locality, std::span<const uint8_t> command) {
  // Set before TPMLIB_Process, because the Locality callback reads it while the command runs.
  locality_ = locality;
  // TPMLIB_Process takes a non-const buffer, so it gets a copy of the caller's bytes.
  std::vector<uint8_t> input(command.begin(), command.end());
  unsigned char* response = nullptr;
  uint32_t response_size = 0;
  uint32_t response_capacity = 0;
  const TPM_RESULT result = TPMLIB_Process(&response, &response_size, &response_capacity,
                                           input.data(), static_cast<uint32_t>(input.size()));
  // On failure the range is empty. The buffer is freed before the throw below, so neither path
  // leaks it. A TPM error code inside the response is not a failure here and is returned like any
  // other answer.
  std::vector<uint8_t> bytes(response, response + (result == TPM_SUCCESS ? response_size : 0));
  TPM_Free(response);
  if (result != TPM_SUCCESS) {
    throw std::runtime_error("libtpms: TPMLIB_Process failed");
  }
  return bytes;
}

// nv_ is left alone, so the restarted library loads what it stored before through the Load
// callback.
void LibtpmsEngine::PowerCycle() {
  TPMLIB_Terminate();
  Start();
}

} // namespace sim
