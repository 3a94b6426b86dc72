/*
 * Builds a JSON description of a volume or a single file, and renders such a description as text.
 * DescribeVolume and DescribeFfsFile run the readers first, then go through DescribeFile, which
 * visits a file's sections and has DescribeSection add their decoded contents. The text functions
 * see only the JSON, so a key or value type changed on the describing side must be changed in
 * AppendFileText or VolumeText too.
 */
#include "tools/fvtool/volume/volume_listing.h"

#include <sstream>

#include "formats/ffs_section.h"
#include "pi/ffs_sections.h"
#include "pi/firmware_volume.h"
#include "tools/fvtool/common/guid_text.h"
#include "tools/fvtool/ffs/depex.h"
#include "tools/fvtool/image/image_reader.h"
#include "tools/fvtool/volume/volume_reader.h"

namespace fvtool {

namespace {

// Gives one char per UCS-2 unit: 0x0041 becomes 'A', while 0x00E9 becomes '?'. The result is
// therefore plain ASCII, which the JSON library can always write out as UTF-8.
std::string Text(const formats::Ucs2Text& text) {
  std::string ascii;
  for (size_t i = 0; i < text.Length(); ++i) {
    const uint16_t c = text.At(i);
    ascii.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return ascii;
}

// The section's contents, which ReadFfsFile has read once already.
void DescribeSection(nlohmann::json& file, nlohmann::json& section, ByteView body, uint8_t type,
                     uint64_t body_offset) {
  // Depex, user interface and version go on the file, and the image on both file and section. The
  // file has one slot for each, so a later section of the same kind replaces what an earlier one
  // set. Other section types keep only the offset, type and size that DescribeFile gave them.
  switch (type) {
  case pi::EFI_SECTION_PEI_DEPEX:
    file["depex"] = DecodePeiDepex(body);
    break;
  case pi::EFI_SECTION_USER_INTERFACE:
    file["user_interface"] = Text(Take(formats::ReadUcs2Text(AsInput(body))));
    break;
  case pi::EFI_SECTION_VERSION: {
    const formats::VersionSection version = Take(formats::ReadVersionSection(AsInput(body)));
    file["version"] = {{"build_number", version.BuildNumber}, {"text", Text(version.Version)}};
    break;
  }
  case pi::EFI_SECTION_TE:
  case pi::EFI_SECTION_PE32: {
    const formats::Image image = ReadImage(body);
    // The entry point becomes an address: base 0xFFE00000 with an entry offset of 0x1000 is listed
    // as 0xFFE01000. `body` does not know where it lies, which is why the caller passes
    // body_offset.
    section["image"] = {{"format", formats::ImageFormatName(image.Format)},
                        {"offset", body_offset},
                        {"base", image.ImageBase},
                        {"entry_point", image.ImageBase + image.EntryPoint},
                        {"size_of_image", image.SizeOfImage}};
    // AppendFileText prints the image from the file's own key and does not look for it in the
    // sections.
    file["image"] = section["image"];
    break;
  }
  default:
    break;
  }
}

// The file read from `bytes` at `offset`; offsets in the description are from the start of `bytes`.
nlohmann::json DescribeFile(ByteView bytes, uint32_t offset, const FfsFile& file) {
  // Starting `sections` as an explicit array makes a file without sections come out as [] and not
  // as null.
  nlohmann::json item = {{"offset", offset},
                         {"name", GuidText(file.name)},
                         {"type", formats::FileTypeName(file.type)},
                         {"type_value", file.type},
                         {"size", file.size},
                         {"header_size", file.header_size},
                         {"data_alignment", file.data_alignment},
                         {"state", formats::FileStateName(file.state)},
                         {"sections", nlohmann::json::array()}};
  // Section offsets count from the end of the file header. With a file at 0x48 and a 0x18-byte
  // header the data starts at 0x60, so a section at offset 4 is listed at 0x64. Widening `offset`
  // first keeps the sum in 64 bits.
  const uint64_t data_offset = uint64_t{offset} + file.header_size;
  // Relies on the reader's result for these same bytes: the file must lie inside them and be no
  // smaller than its header, or the unsigned subtraction would wrap.
  const ByteView data = bytes.subspan(data_offset, file.size - file.header_size);
  for (const FfsSection& section : file.sections) {
    nlohmann::json described = {{"offset", data_offset + section.offset},
                                {"type", formats::SectionTypeName(section.type)},
                                {"size", section.size}};
    DescribeSection(item, described, data.subspan(section.BodyOffset(), section.BodySize()),
                    section.type, data_offset + section.BodyOffset());
    // push_back copies `described`, so DescribeSection has to add the image before this point.
    item["sections"].push_back(described);
  }
  return item;
}

void AppendFileText(std::ostringstream& text, const nlohmann::json& file) {
  text << Hex(file["offset"].get<uint64_t>()) << "  " << file["name"].get<std::string>() << "  "
       << file["type"].get<std::string>() << "  " << file["size"].get<uint64_t>() << " bytes";
  // On a const JSON object, operator[] with an absent key is undefined behaviour, so each optional
  // key is tested with contains before it is read.
  if (file.contains("user_interface")) {
    text << "  \"" << file["user_interface"].get<std::string>() << "\"";
  }
  // The state is shown only when it is something other than "valid", the name FileStateName is
  // expected to give an ordinary file.
  if (file["state"] != "valid") {
    text << "  (" << file["state"].get<std::string>() << ")";
  }
  text << "\n";
  for (const nlohmann::json& section : file["sections"]) {
    text << "    " << Hex(section["offset"].get<uint64_t>()) << "  "
         << section["type"].get<std::string>() << "  " << section["size"].get<uint64_t>()
         << " bytes\n";
  }
  if (file.contains("depex")) {
    text << "    depex:";
    for (const nlohmann::json& opcode : file["depex"]) {
      text << " " << opcode.get<std::string>();
    }
    text << "\n";
  }
  if (file.contains("version")) {
    text << "    version: " << file["version"]["text"].get<std::string>() << " (build "
         << file["version"]["build_number"].get<int>() << ")\n";
  }
  if (file.contains("image")) {
    const nlohmann::json& image = file["image"];
    text << "    image: " << image["format"].get<std::string>() << " at base "
         << Hex(image["base"].get<uint64_t>()) << ", entry point "
         << Hex(image["entry_point"].get<uint64_t>()) << ", "
         << image["size_of_image"].get<uint64_t>() << " bytes in memory\n";
  }
}

} // namespace

// The size test comes first, so input shorter than a header, empty input included, gives false
// without reading the signature. Nothing else is checked here; a true result does not mean
// ReadVolume will accept the bytes.
bool IsVolume(ByteView bytes) {
  return bytes.size() >= sizeof(pi::EFI_FIRMWARE_VOLUME_HEADER) &&
         ReadAt<uint32_t>(bytes, offsetof(pi::EFI_FIRMWARE_VOLUME_HEADER, Signature),
                          "signature") == pi::EFI_FVH_SIGNATURE;
}

nlohmann::json DescribeFfsFile(ByteView bytes) {
  return DescribeFile(bytes, 0, ReadStandaloneFfsFile(bytes));
}

std::string FfsFileText(const nlohmann::json& description) {
  std::ostringstream text;
  AppendFileText(text, description);
  return text.str();
}

nlohmann::json DescribeVolume(ByteView bytes) {
  const FirmwareVolume volume = ReadVolume(bytes);
  // ReadVolume has already returned, so a malformed volume throws before any description exists. A
  // volume without files still gets an empty `files` array.
  nlohmann::json description = {{"file_system", GuidName(volume.file_system)},
                                {"size", volume.length},
                                {"header_length", volume.header_length},
                                {"erase_polarity", volume.erase_polarity ? 1 : 0},
                                {"alignment", volume.alignment},
                                {"free_space_offset", volume.free_space_offset},
                                {"files", nlohmann::json::array()}};
  for (const VolumeFile& entry : volume.files) {
    // Passes the whole volume and not the file's slice, which makes the listed offsets count from
    // the volume's start.
    description["files"].push_back(DescribeFile(bytes, entry.offset, entry.file));
  }
  return description;
}

std::string VolumeText(const nlohmann::json& description) {
  std::ostringstream text;
  text << "volume: " << description["file_system"].get<std::string>() << ", "
       << description["size"].get<uint64_t>() << " bytes, erase polarity "
       << description["erase_polarity"].get<int>() << ", alignment "
       << description["alignment"].get<uint64_t>() << ", free space from "
       << Hex(description["free_space_offset"].get<uint64_t>()) << "\n";
  for (const nlohmann::json& file : description["files"]) {
    AppendFileText(text, file);
  }
  return text.str();
}

} // namespace fvtool
