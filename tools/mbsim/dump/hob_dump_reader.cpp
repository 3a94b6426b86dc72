/*
 * Parses the "mb: " lines of a console dump into one DumpedBoot for each boot line and checks them
 * as they come. Read splits each such line into fields and passes them to Line, where the first
 * field picks the handler; the handlers fill the last boot, which is open between its boot line
 * and its end line. HOB bytes are gathered aside in order and walked into HOBs by Finish, which
 * must therefore be called after Read. The first malformed line ends the reading with an error
 * that names it.
 */
#include "tools/mbsim/dump/hob_dump_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "pi/config_tokens.h"
#include "pi/tpm_algorithms.h"
#include "tools/mbsim/dump/hob_list.h"

namespace mbsim {

namespace {

// At most this many bytes on one hob line.
constexpr size_t kMaxHobLineBytes = 32;

// Splits at runs of spaces and tabs, so no field is empty and blank text gives no fields. The
// fields are views into text and are valid only as long as it is.
std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) {
      break;
    }
    const size_t end = std::min(text.find_first_of(" \t", start), text.size());
    fields.push_back(text.substr(start, end - start));
    at = end;
  }
  return fields;
}

// Reads an unsigned number that must fill the whole text. std::from_chars takes no sign, no
// leading blank and no 0x prefix: "0x1f" in base 16 stops after the 0 and gives none, as does a
// value past 64 bits.
std::optional<uint64_t> Number(std::string_view text, int base) {
  uint64_t value = 0;
  if (text.empty()) {
    return std::nullopt;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Takes two digits a byte, in the order written: "0aff" gives 0x0A, 0xFF. Empty text, an odd
// number of digits or a character that is not hexadecimal gives none.
std::optional<std::vector<uint8_t>> HexBytes(std::string_view text) {
  if (text.empty() || text.size() % 2 != 0) {
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    const std::optional<uint64_t> byte = Number(text.substr(i, 2), 16);
    if (!byte) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<uint8_t>(*byte));
  }
  return bytes;
}

// Null for a number the table does not hold; Token accepts such a token and stores it as a plain
// 64-bit value.
const pi::tokens::ConfigToken* FindToken(uint64_t number) {
  for (const pi::tokens::ConfigToken& token : pi::tokens::AllTokens) {
    if (token.Number == number) {
      return &token;
    }
  }
  return nullptr;
}

// Holds the state of one dump while it is read. boots_ and hob_bytes_ grow together, one entry
// each for every boot line, so the same index means the same boot. Finish moves the boots out, so
// a reader serves one dump.
class DumpReader {
public:
  explicit DumpReader(std::string file) : file_(std::move(file)) {}

  void Read(std::istream& in) {
    std::string text;
    while (std::getline(in, text)) {
      // Counted before the prefix test, so that errors give the line's number in the whole file,
      // skipped lines included.
      ++line_;
      // std::getline drops only the newline; a console's CR LF ending would otherwise leave the CR
      // in the last field.
      if (!text.empty() && text.back() == '\r') {
        text.pop_back();
      }
      if (text.starts_with("mb: ")) {
        // The fields point into text, which the next std::getline overwrites, so the handlers copy
        // what they keep.
        Line(Fields(std::string_view(text).substr(4)));
      }
    }
    if (in.bad()) {
      throw FileError(file_, "cannot be read");
    }
  }

  // The boots, each HOB list walked into its HOBs once the whole dump has been read.
  std::vector<DumpedBoot> Finish() {
    if (boots_.empty()) {
      throw FileError(file_, "no boot in the dump (no \"mb: boot\" line)");
    }
    // A boot without an end line can still be accepted when another boot line follows it, as after
    // a reset; at the end of the dump nothing shows that it was complete.
    if (open_) {
      FailAt(boots_.back().line, "boot " + std::to_string(boots_.back().number) +
                                     " has no end line: the dump is cut short");
    }
    for (size_t i = 0; i < boots_.size(); ++i) {
      if (DumpHobList* list = boots_[i].hob_list ? &*boots_[i].hob_list : nullptr) {
        list->hobs = WalkHobList(hob_bytes_[i], file_ + ":" + std::to_string(list->line));
      }
    }
    return std::move(boots_);
  }

private:
  using Args = std::vector<std::string_view>;

  [[noreturn]] void FailAt(size_t line, const std::string& problem) const {
    throw FileError(file_, LineNumber{line}, problem);
  }

  [[noreturn]] void Fail(const std::string& problem) const { FailAt(line_, problem); }

  // Tells two failures apart: with a 32-bit limit, hexadecimal 1ffffffff holds only valid digits
  // and is out of range, while 12g is not a hexadecimal number.
  [[noreturn]] void FailNumber(std::string_view text, const char* what, const char* digits,
                               const char* kind) const {
    const bool digits_only = !text.empty() && text.find_first_not_of(digits) == text.npos;
    Fail(std::string(what) + " " + std::string(text) +
         (digits_only ? " is out of range" : std::string(" is not a ") + kind + " number"));
  }

  void Expect(const Args& args, size_t count, const char* form) const {
    if (args.size() != count) {
      Fail(std::string("expected \"mb: ") + form + "\"");
    }
  }

  void Keyword(const Args& args, size_t index, std::string_view keyword, const char* form) const {
    if (args[index] != keyword) {
      Fail(std::string("expected \"mb: ") + form + "\"");
    }
  }

  uint64_t Hex(std::string_view text, const char* what, uint64_t max = UINT64_MAX) const {
    const std::optional<uint64_t> value = Number(text, 16);
    if (!value || *value > max) {
      FailNumber(text, what, "0123456789abcdefABCDEF", "hexadecimal");
    }
    return *value;
  }

  uint64_t Decimal(std::string_view text, const char* what, uint64_t max = UINT64_MAX) const {
    const std::optional<uint64_t> value = Number(text, 10);
    if (!value || *value > max) {
      FailNumber(text, what, "0123456789", "decimal");
    }
    return *value;
  }

  // Gives the boot that the current line belongs to. The reference points into boots_ and holds
  // until the next boot line adds an entry.
  DumpedBoot& Open(std::string_view kind) {
    if (!open_) {
      Fail("an \"mb: " + std::string(kind) + "\" line outside a boot" +
           (boots_.empty()
                ? " (no \"mb: boot\" line before it)"
                : " (after the end of boot " + std::to_string(boots_.back().number) + ")"));
    }
    return boots_.back();
  }

  // A HOB list must hold every byte its hoblist line declares before its boot goes on.
  void RequireWholeHobList() const {
    // Needs at least one boot. A boot with no hoblist line passes: End refuses that case itself,
    // while a boot cut short may lack its list.
    const DumpedBoot& boot = boots_.back();
    if (boot.hob_list && hob_bytes_.back().size() != boot.hob_list->length) {
      Fail("the HOB list of boot " + std::to_string(boot.number) + " holds " +
           std::to_string(hob_bytes_.back().size()) + " of its " +
           std::to_string(boot.hob_list->length) + " bytes");
    }
  }

  void Line(const Args& args) {
    if (args.empty()) {
      Fail("an empty \"mb: \" line");
    }
    const std::string_view kind = args[0];
    if (kind == "boot") {
      Boot(args);
    } else if (kind == "dispatch") {
      Dispatch(args);
    } else if (kind == "statuscode") {
      StatusCode(args);
    } else if (kind == "token") {
      Token(args);
    } else if (kind == "hoblist") {
      HobList(args);
    } else if (kind == "hob") {
      Hob(args);
    } else if (kind == "pcr") {
      Pcr(args);
    } else if (kind == "end") {
      End(args);
    } else {
      Fail("unknown dump line \"mb: " + std::string(kind) + "\"");
    }
  }

  void Boot(const Args& args) {
    static const char* const kForm = "boot <n> bootmode <hex>";
    Expect(args, 4, kForm);
    Keyword(args, 2, "bootmode", kForm);
    const uint64_t number = Decimal(args[1], "boot number", UINT32_MAX);
    // A boot follows the one before it; one that a platform reset cut short (no end line) may
    // be started again under its own number.
    const unsigned previous = boots_.empty() ? 0 : boots_.back().number;
    // With no boot yet, previous is 0 and only boot 1 fits. While boot 2 is open, 3 or a second 2
    // may follow; once it has ended, only 3. A repeated number adds a new record and leaves the
    // first in place.
    const bool expected = number == previous + 1 || (open_ && number == previous);
    if (!expected) {
      Fail("boot " + std::to_string(number) + " follows boot " + std::to_string(previous) +
           " (boots count 1, 2, ... in each file)");
    }
    if (open_) {
      RequireWholeHobList();
    }
    DumpedBoot boot;
    boot.file = file_;
    boot.line = line_;
    boot.number = static_cast<unsigned>(number);
    boot.boot_mode = static_cast<pi::BootMode>(Hex(args[3], "boot mode", UINT32_MAX));
    boots_.push_back(std::move(boot));
    hob_bytes_.emplace_back();
    open_ = true;
  }

  void Dispatch(const Args& args) {
    static const char* const kForm = "dispatch <ui-name> <inplace|memory> status <hex> stack <dec>";
    DumpedBoot& boot = Open("dispatch");
    Expect(args, 7, kForm);
    Keyword(args, 3, "status", kForm);
    Keyword(args, 5, "stack", kForm);
    // Blanks already split the fields, so this catches control characters and bytes outside ASCII.
    const bool printable =
        std::all_of(args[1].begin(), args[1].end(), [](char c) { return c > ' ' && c < 0x7F; });
    if (!printable) {
      Fail("the PEIM's name holds a character that is not printable ASCII");
    }
    DumpDispatch dispatch;
    dispatch.module = std::string(args[1]);
    if (args[2] == "inplace") {
      dispatch.pass = sim::DispatchPass::InPlace;
    } else if (args[2] == "memory") {
      dispatch.pass = sim::DispatchPass::Memory;
    } else {
      Fail("dispatch pass \"" + std::string(args[2]) + "\" is neither inplace nor memory");
    }
    const std::optional<pi::Status> status = StatusFromDump(Hex(args[4], "status"));
    if (!status) {
      Fail("status " + std::string(args[4]) + " is not an EFI_STATUS of this platform");
    }
    dispatch.status = *status;
    dispatch.stack_bytes = Decimal(args[6], "stack high-water mark");
    boot.dispatches.push_back(std::move(dispatch));
  }

  void StatusCode(const Args& args) {
    static const char* const kForm = "statuscode type <hex> value <hex> instance <hex>";
    DumpedBoot& boot = Open("statuscode");
    Expect(args, 7, kForm);
    Keyword(args, 1, "type", kForm);
    Keyword(args, 3, "value", kForm);
    Keyword(args, 5, "instance", kForm);
    boot.status_codes.push_back({static_cast<uint32_t>(Hex(args[2], "type", UINT32_MAX)),
                                 static_cast<uint32_t>(Hex(args[4], "value", UINT32_MAX)),
                                 static_cast<uint32_t>(Hex(args[6], "instance", UINT32_MAX))});
  }

  void Token(const Args& args) {
    DumpedBoot& boot = Open("token");
    Expect(args, 3, "token <dec token number> <hex value>");
    const uint64_t number = Decimal(args[1], "token number", UINT32_MAX);
    const pi::tokens::ConfigToken* known = FindToken(number);
    // TpmDeviceInstance is kept apart from the numeric tokens, so a repeat is looked for in the
    // place where that number is stored.
    const bool given = number == pi::tokens::TpmDeviceInstance.Number
                           ? boot.tpm_device_instance.has_value()
                           : boot.tokens.contains(static_cast<uint32_t>(number));
    if (given) {
      Fail("token " + std::to_string(number) + " is given twice in boot " +
           std::to_string(boot.number));
    }
    if (known && known->Width == pi::tokens::TokenWidth::GuidPointer) {
      const std::optional<std::vector<uint8_t>> bytes = HexBytes(args[2]);
      if (!bytes || bytes->size() != sizeof(pi::Guid)) {
        Fail("token " + std::to_string(number) +
             " needs the 16 bytes of its GUID in memory order (32 hexadecimal digits)");
      }
      pi::Guid guid{};
      // The bytes are copied as they stand, with no swap of the GUID's integer fields, so the dump
      // must hold them in this host's memory order.
      std::memcpy(&guid, bytes->data(), sizeof(guid));
      boot.tpm_device_instance = guid;
      return;
    }
    // A known token is held to its width: ff is the largest value for a U8 token, ffffffff for the
    // other known numeric ones. An unknown token may use all 64 bits.
    const uint64_t max = !known                                       ? UINT64_MAX
                         : known->Width == pi::tokens::TokenWidth::U8 ? UINT8_MAX
                                                                      : UINT32_MAX;
    boot.tokens[static_cast<uint32_t>(number)] = Hex(args[2], "token value", max);
  }

  void HobList(const Args& args) {
    DumpedBoot& boot = Open("hoblist");
    Expect(args, 3, "hoblist <hex address> <dec length>");
    if (boot.hob_list) {
      Fail("a second HOB list in boot " + std::to_string(boot.number));
    }
    // The declared length is what Hob and RequireWholeHobList check the bytes against; the line
    // number is kept for errors from the later walk.
    boot.hob_list = DumpHobList{
        Hex(args[1], "HOB list address"), Decimal(args[2], "HOB list length"), {}, line_};
    hob_bytes_.back().clear();
  }

  void Hob(const Args& args) {
    DumpedBoot& boot = Open("hob");
    if (args.size() < 3) {
      Fail("expected \"mb: hob <hex offset> <hex bytes>\"");
    }
    if (!boot.hob_list) {
      Fail("HOB bytes before the hoblist line of boot " + std::to_string(boot.number));
    }
    const DumpHobList& list = *boot.hob_list;
    std::vector<uint8_t>& dumped = hob_bytes_.back();
    const uint64_t offset = Hex(args[1], "HOB offset");
    // Lines must join without a gap or overlap: after one full line of 32 bytes the next offset
    // must be 20 in hexadecimal.
    if (offset != dumped.size()) {
      Fail("HOB bytes at offset " + std::string(args[1]) + " where offset " +
           std::to_string(dumped.size()) +
           " (decimal) follows: a hob line is missing or "
           "out of order");
    }
    // The bytes may be one run of digits or several fields; they are joined in order.
    std::vector<uint8_t> bytes;
    for (size_t i = 2; i < args.size(); ++i) {
      const std::optional<std::vector<uint8_t>> part = HexBytes(args[i]);
      if (!part) {
        Fail("HOB bytes \"" + std::string(args[i]) + "\" are not hexadecimal byte pairs");
      }
      bytes.insert(bytes.end(), part->begin(), part->end());
    }
    if (bytes.size() > kMaxHobLineBytes) {
      Fail(std::to_string(bytes.size()) + " bytes on one hob line, at most " +
           std::to_string(kMaxHobLineBytes));
    }
    // The subtraction cannot wrap, because this test keeps dumped from ever growing past
    // list.length.
    if (bytes.size() > list.length - dumped.size()) {
      Fail("HOB bytes run past the " + std::to_string(list.length) +
           " bytes the hoblist line declares");
    }
    dumped.insert(dumped.end(), bytes.begin(), bytes.end());
  }

  void Pcr(const Args& args) {
    DumpedBoot& boot = Open("pcr");
    Expect(args, 4, "pcr <sha1|sha256|sha384|sha512|sm3_256> <dec index> <hex digest>");
    const pi::HashAlgorithm* algorithm = nullptr;
    for (const pi::HashAlgorithm& row : pi::HashAlgorithms) {
      if (args[1] == row.ReportName) {
        algorithm = &row;
      }
    }
    if (!algorithm) {
      Fail("unknown PCR bank \"" + std::string(args[1]) + "\"");
    }
    const auto index = static_cast<uint32_t>(Decimal(args[2], "PCR index", UINT32_MAX));
    const std::optional<std::vector<uint8_t>> digest = HexBytes(args[3]);
    // The length is checked against the bank's algorithm: a sha256 value needs 32 bytes, so 64
    // digits.
    if (!digest || digest->size() != algorithm->DigestSize) {
      Fail(std::string(algorithm->ReportName) + " PCR " + std::to_string(index) + " needs " +
           std::to_string(algorithm->DigestSize) + " bytes (" +
           std::to_string(2 * algorithm->DigestSize) + " hexadecimal digits)");
    }
    std::map<uint32_t, eventlog::Bytes>& bank = boot.pcrs[algorithm->AlgorithmId];
    if (bank.contains(index)) {
      Fail(std::string(algorithm->ReportName) + " PCR " + std::to_string(index) +
           " is given twice in boot " + std::to_string(boot.number));
    }
    bank[index] = *digest;
  }

  void End(const Args& args) {
    DumpedBoot& boot = Open("end");
    Expect(args, 2, "end <hex>");
    if (!boot.hob_list) {
      Fail("boot " + std::to_string(boot.number) +
           " ends without its HOB list (no \"mb: hoblist\" line)");
    }
    // Checked before the boot is closed, since no hob line can be added to it afterwards.
    RequireWholeHobList();
    boot.end_code = Hex(args[1], "end code");
    open_ = false;
  }

  std::string file_;
  size_t line_ = 0;
  std::vector<DumpedBoot> boots_;
  std::vector<std::vector<uint8_t>> hob_bytes_; // each boot's HOB list as dumped
  bool open_ = false;                           // the last boot has had no end line yet
};

} // namespace

std::vector<DumpedBoot> ReadHobDump(std::istream& in, const std::string& file) {
  DumpReader reader(file);
  reader.Read(in);
  return reader.Finish();
}

std::vector<DumpedBoot> ReadHobDumpFile(const std::string& path) {
  std::error_code error;
  // Checked first because a directory can open as a stream on some systems and fail only when
  // read. The error_code form does not throw; a path that does not exist gives false and fails at
  // the open below.
  if (std::filesystem::is_directory(path, error)) {
    throw FileError(path, "a directory, not a HOB-list dump");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw FileError(path, "cannot open the HOB-list dump");
  }
  return ReadHobDump(in, path);
}

} // namespace mbsim
