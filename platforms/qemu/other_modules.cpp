/*
 * Passes each configured text to the measured-boot module through its PPI and prints the status of
 * each call. RunPlatformBoot calls it after the dispatch from memory, and not on an S3 resume.
 */
#include "platforms/qemu/other_modules.h"

#include "pi/guids.h"
#include "pi/measurement_ppi.h"
#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/foundation/pei_services.h"

namespace qemu {

void MeasureConfiguredData(const PlatformConfig& config) {
  if (config.MeasurementCount == 0) {
    return;
  }
  void* interface = nullptr;
  if (pi::IsError(
          TheFoundation().Ppis.Locate(&pi::guids::MeasurementPpi, 0, nullptr, &interface))) {
    console::Text("MeasurementPpi is not installed: the configured measurements are skipped\n");
    return;
  }
  const auto* ppi = static_cast<const pi::MeasurementPpi*>(interface);
  // Configuration order matters, because extending a PCR depends on what it held before. A failed
  // call is only printed, and the loop goes on.
  for (uint32_t i = 0; i < config.MeasurementCount; ++i) {
    const ConfiguredMeasurement& m = config.Measurements[i];
    // The digest stays zeroed; the same text serves below as the data to hash and as the event's
    // data.
    pi::TCG_PCR_EVENT_HDR header{m.Pcr, m.EventType, {}, m.Length};
    const auto* data = reinterpret_cast<const uint8_t*>(m.Text);
    pi::Status status = ppi->HashLogExtendEvent(ppi, 0, data, m.Length, &header, data);
    console::Text("HashLogExtendEvent of configured measurement ");
    console::Dec(i);
    console::Text(" status ");
    console::Hex(status);
    console::Char('\n');
  }
}

} // namespace qemu
