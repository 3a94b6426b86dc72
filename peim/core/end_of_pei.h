// The end-of-PEI firmware measurements into PCR 0: the S-CRTM version and the firmware blob.
#pragma once

#include "peim/platform/pei_services.h"

EFI_STATUS EFIAPI OnEndOfPei(EFI_PEI_SERVICES** PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR* Descriptor,
                             void* Ppi);
EFI_STATUS MeasureScrtmVersion();
EFI_STATUS MeasureFirmwareBlob();
