// The Boot Guard events: run when MeasurementPpi is installed.
#pragma once

#include "peim/platform/pei_services.h"

EFI_STATUS EFIAPI CreateBootGuardEventLog(EFI_PEI_SERVICES** PeiServices,
                                          EFI_PEI_NOTIFY_DESCRIPTOR* Descriptor, void* Ppi);
