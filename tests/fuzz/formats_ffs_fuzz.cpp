// An FFS file from anywhere, read by the format readers with either erase polarity: it is refused
// with an error inside the input, or it lies within the input, its header sums to zero, and its
// sections, dependency expressions and images keep the readers' rules (formats_oracle.h).
#include <cstdint>
#include <initializer_list>

#include "tests/fuzz/formats_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const formats_fuzz::Input input{data, size};
  for (bool erase_polarity : {true, false}) {
    const formats::Result<formats::FfsFile> read =
        formats::ReadFfsFile({data, size, 0}, erase_polarity);
    if (!read.Ok()) {
      formats_fuzz::CheckError(input, read.Failure());
      continue;
    }
    const formats::FfsFile& file = read.Value();
    MB_FUZZ_CHECK(file.Whole.Data == data && file.Size == file.Whole.Size && file.Size <= size &&
                      file.HeaderSize <= file.Size,
                  "the file is not within the input");
    uint8_t sum = 0;
    for (uint32_t i = 0; i < file.HeaderSize; ++i) {
      sum = static_cast<uint8_t>(sum + data[i]);
    }
    sum = static_cast<uint8_t>(sum - data[offsetof(pi::EFI_FFS_FILE_HEADER, State)] -
                               data[offsetof(pi::EFI_FFS_FILE_HEADER, IntegrityCheck) + 1]);
    MB_FUZZ_CHECK(sum == 0, "an accepted header does not sum to zero");
    if (formats::FileTypeHasSections(file.Type) && file.State != formats::FileState::Deleted) {
      formats_fuzz::CheckSections(input, file);
    }
  }
  return 0;
}
