/*
 * Copies what the format readers found in an FFS file into fvtool's own structures and turns their
 * errors into FormatError. ReadStandaloneFfsFile calls ReadFfsFile, which parses the header and
 * hands over to ReadFileContents for the sections. Section contents are checked here but not kept:
 * the result records offsets and sizes, so a caller still needs the bytes.
 */
#include "tools/fvtool/ffs/ffs_reader.h"

#include <string>

#include "formats/depex.h"
#include "formats/ffs_section.h"
#include "formats/pe_image.h"

namespace fvtool {

namespace {

// What the listing decodes of a section must read.
void CheckSectionContents(const formats::FfsSection& section) {
  const formats::Bytes body = section.Body();
  switch (section.Type) {
  case pi::EFI_SECTION_PEI_DEPEX:
    Check(formats::ValidatePeiDepex(body));
    break;
  case pi::EFI_SECTION_USER_INTERFACE:
    Check(formats::ReadUcs2Text(body).Failure());
    break;
  case pi::EFI_SECTION_VERSION:
    Check(formats::ReadVersionSection(body).Failure());
    break;
  case pi::EFI_SECTION_TE:
    Check(formats::ReadTe(body).Failure());
    break;
  case pi::EFI_SECTION_PE32:
    Check(formats::ReadPe32(body).Failure());
    break;
  // Types the listing does not decode are accepted without a look at their body.
  default:
    break;
  }
}

} // namespace

FfsFile ReadFileContents(const formats::FfsFile& file) {
  FfsFile result;
  result.name = file.Name;
  result.type = file.Type;
  result.attributes = file.Attributes;
  result.size = file.Size;
  result.header_size = file.HeaderSize;
  result.state = file.State;
  result.data_alignment = file.DataAlignment;
  // A deleted file keeps its header fields in the result but gets an empty section list, so damage
  // in its contents raises no error.
  if (formats::FileTypeHasSections(file.Type) && file.State != formats::FileState::Deleted) {
    const formats::Bytes data = file.Data();
    formats::SectionWalk walk(data);
    for (const formats::FfsSection& section : walk) {
      CheckSectionContents(section);
      // Both origins count from the start of the input; their difference is the offset within the
      // file's data.
      result.sections.push_back({static_cast<uint32_t>(section.Whole.Origin - data.Origin),
                                 section.Type, section.Size, section.HeaderSize});
    }
    // The loop just ends when the walk meets a malformed section, so without this check a
    // shortened list would pass for a complete one.
    Check(walk.TakeError());
  }
  return result;
}

FfsFile ReadFfsFile(ByteView bytes, bool erase_polarity) {
  return ReadFileContents(Take(formats::ReadFfsFile(AsInput(bytes), erase_polarity)));
}

FfsFile ReadStandaloneFfsFile(ByteView bytes) {
  FfsFile file = ReadFfsFile(bytes, true);
  // ReadFfsFile accepts bytes after the file, as in a volume; here they are an error.
  if (file.size != bytes.size()) {
    throw FormatError(std::to_string(bytes.size() - file.size) + " bytes follow the FFS file");
  }
  return file;
}

} // namespace fvtool
