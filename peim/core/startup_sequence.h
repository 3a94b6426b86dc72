// The module's entry, its fixed start-up steps and the TPM start-up sequence that decides what a
// dispatch does: bring the TPM up in place, or publish the measurement service from memory.
#pragma once

#include "peim/platform/pei_services.h"

// {E9DB0D58-D48D-47F6-9C6E-6F40E86C7B41}: installed once the TPM is started.
inline constexpr EFI_GUID TpmStartedPpiGuid = {
    0xE9DB0D58, 0xD48D, 0x47F6, {0x9C, 0x6E, 0x6F, 0x40, 0xE8, 0x6C, 0x7B, 0x41}};
// {A030D115-54DD-447B-9064-F206883D7CCC}: installed at the end of every bring-up attempt.
inline constexpr EFI_GUID TpmInitCompletePpiGuid = {
    0xA030D115, 0x54DD, 0x447B, {0x90, 0x64, 0xF2, 0x06, 0x88, 0x3D, 0x7C, 0xCC}};
// {605EA650-C65C-42E1-BA80-91A52AB618C6}: EFI_PEI_END_OF_PEI_PHASE_PPI.
inline constexpr EFI_GUID EndOfPeiPhasePpiGuid = {
    0x605EA650, 0xC65C, 0x42E1, {0xBA, 0x80, 0x91, 0xA5, 0x2A, 0xB6, 0x18, 0xC6}};
// {8B01E5B6-4F19-46E8-AB93-1C53671B90CC}: TpmDeviceInstance of a TPM 1.2.
inline constexpr EFI_GUID TpmInstanceTpm12Guid = {
    0x8B01E5B6, 0x4F19, 0x46E8, {0xAB, 0x93, 0x1C, 0x53, 0x67, 0x1B, 0x90, 0xCC}};
// TpmDeviceInstance of a platform without TPM.
inline constexpr EFI_GUID TpmInstanceNoneGuid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

extern const EFI_PEI_NOTIFY_DESCRIPTOR EndOfPeiNotifyDescriptor;
extern const EFI_PEI_PPI_DESCRIPTOR MeasurementPpiDescriptor;
extern const EFI_PEI_PPI_DESCRIPTOR TpmStartedPpiDescriptor;
extern const EFI_PEI_PPI_DESCRIPTOR TpmInitCompletePpiDescriptor;
extern const EFI_PEI_NOTIFY_DESCRIPTOR BootGuardNotifyDescriptor;

extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint(EFI_PEI_FILE_HANDLE FileHandle,
                                               const EFI_PEI_SERVICES** PeiServices);

// Transport, hash registry and instances, and the Boot Guard notification, on every dispatch.
void RunStartupSteps();
EFI_STATUS TpmStartupSequence(EFI_PEI_FILE_HANDLE fileHandle, const EFI_PEI_SERVICES** peiServices);
