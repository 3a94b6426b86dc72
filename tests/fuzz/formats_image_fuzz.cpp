// A PE32 or TE image from anywhere, read by the format readers: it is refused with an error inside
// the input, or every section's bytes lie within the file and every section and relocation site
// within the image, past its headers, in address order (formats_oracle.h).
#include <cstdint>

#include "tests/fuzz/formats_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const formats_fuzz::Input input{data, size};
  const formats::Bytes file{data, size, 0};
  formats_fuzz::CheckImage(input, formats::ReadImage(file));
  formats_fuzz::CheckImage(input, formats::ReadPe32(file));
  formats_fuzz::CheckImage(input, formats::ReadTe(file));
  return 0;
}
