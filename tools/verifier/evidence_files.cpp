/*
 * Gathers everything Verify needs into one Evidence, from the guest's folder, the verifier's own
 * files and a run of tpm2_checkquote. ReadEvidence reads and parses the files first and starts the
 * tool last, so unusable input throws before any process is started. The parsers see only text or
 * bytes and report a line or an offset; their errors are caught here and thrown again with the
 * file's path. A signature the tool refuses is not an error but a result stored in the evidence.
 */
#include "tools/verifier/evidence_files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/mbsim/error/error.h"
#include "tools/mbsim/reference/reference_json.h"

// Handed to posix_spawnp so that the command runs with the verifier's own environment.
extern char** environ;

namespace verifier {

namespace {

// Opened as binary so that logs and quotes arrive unchanged. The argument what completes the
// message "cannot read the ...".
std::string ReadText(const std::string& path, const char* what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw mbsim::FileError(path, std::string("cannot read the ") + what);
  }
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    throw mbsim::FileError(path, std::string("cannot read the ") + what);
  }
  return text;
}

// Each char becomes the byte with the same bits, also where char is signed: -1 becomes 0xFF.
Bytes ReadBytes(const std::string& path, const char* what) {
  const std::string text = ReadText(path, what);
  return Bytes(text.begin(), text.end());
}

// Takes two digits at a time, so "0a1f" gives the bytes 0x0A and 0x1F. Empty input, an odd digit
// count and a bad digit all end in the same error.
Bytes NonceBytes(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const std::string pair = hex.substr(i, 2);
    // Tested before std::stoul, which would accept a sign or a leading space, as in "+f".
    if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      break;
    }
    bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
  }
  // Catches both ways the loop can stop short: "abc" yields one byte, and 1 * 2 is not 3.
  if (bytes.empty() || bytes.size() * 2 != hex.size()) {
    throw mbsim::Error("the nonce \"" + hex + "\" is not hex digit pairs");
  }
  return bytes;
}

// The "pcrs:" section at the end of tpm2_eventlog's listing, the PCR values its replay gives, in
// tpm2_pcrread's layout.
PcrBanks EventlogReplay(const std::string& path) {
  const std::string text = ReadText(path, "tpm2_eventlog listing");
  const std::string heading = "\npcrs:\n";
  // Searches from the end, because the section wanted is the last one and earlier text could hold
  // the same line.
  const size_t at = text.rfind(heading);
  if (at == std::string::npos) {
    throw mbsim::FileError(path, "has no \"pcrs:\" section: tpm2_eventlog did not replay the log");
  }
  const size_t heading_line =
      static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n')) + 2;
  try {
    return ReadPcrText(std::string_view(text).substr(at + heading.size()));
  } catch (const PcrTextError& error) {
    throw mbsim::FileError(path, mbsim::LineNumber{heading_line + error.line()}, error.what());
  }
}

// Runs the command with its standard output and error into one text; the exit status is 0 only
// for a command that ran and exited 0.
std::pair<int, std::string> RunCommand(const std::vector<std::string>& arguments) {
  std::array<int, 2> pipe_ends{};
  if (pipe(pipe_ends.data()) != 0) {
    throw mbsim::Error(std::string("cannot run ") + arguments[0] + ": " + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With /dev/null as its input the command cannot wait for the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Both outputs share one pipe, so messages and errors arrive in the order they were written.
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    // posix_spawnp wants char*; the pointers refer to the strings in arguments, which outlive the
    // call.
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Looks the command up in PATH when its name has no slash. Failure comes back as the return
  // value, not in errno, and is kept until the pipe is closed.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end before reading, or the read loop would not see the end
  // of the output.
  close(pipe_ends[1]);
  std::string output;
  std::array<char, 4096> buffer{};
  // The output is drained before waitpid: a command that filled the pipe would otherwise block
  // while the parent waited for it to exit.
  for (ssize_t n; (n = read(pipe_ends[0], buffer.data(), buffer.size())) > 0;) {
    output.append(buffer.data(), static_cast<size_t>(n));
  }
  close(pipe_ends[0]);
  if (spawned != 0) {
    throw mbsim::Error(std::string("cannot run ") + arguments[0] + ": " + std::strerror(spawned));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A command ended by a signal has no exit status; 128 stands in, so a test for 0 fails.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128, output};
}

// What tpm2_checkquote said against the quote: its first error, which it may print straight
// after the signature, on the same line; otherwise its last line.
std::string RefusalOf(const std::string& output) {
  const size_t error = output.find("ERROR: ");
  if (error != std::string::npos) {
    // The 7 is the length of "ERROR: ". If no newline follows, the count is huge and substr stops
    // at the end of the output.
    return output.substr(error + 7, output.find('\n', error) - error - 7);
  }
  const size_t end = output.find_last_not_of("\r\n");
  if (end == std::string::npos) {
    return "(no message)";
  }
  // Searches back from the last character that is no line break, so trailing blank lines do not
  // hide the last message.
  const size_t start = output.find_last_of('\n', end);
  return output.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

} // namespace

// Throws on the first input it cannot use, so a returned Evidence is completely filled.
Evidence ReadEvidence(const EvidencePaths& paths) {
  const std::filesystem::path guest(paths.guest_dir);
  const std::string log_path = guest / "binary_bios_measurements";
  const std::string pcrs_path = guest / "pcrread.txt";
  const std::string message_path = guest / "quote.msg";
  Evidence evidence;
  evidence.guest_log = ReadBytes(log_path, "log Linux read");
  evidence.rom_log = ReadBytes(paths.rom_log, "log of the ROM's dump");
  try {
    evidence.guest_pcrs = ReadPcrText(ReadText(pcrs_path, "PCR values Linux read"));
  } catch (const PcrTextError& error) {
    throw mbsim::FileError(pcrs_path, mbsim::LineNumber{error.line()}, error.what());
  }
  evidence.eventlog_pcrs = EventlogReplay(guest / "eventlog.yaml");
  try {
    evidence.quote = ReadQuoteAttest(ReadBytes(message_path, "quote"));
  } catch (const QuoteFormatError& error) {
    throw mbsim::FileError(message_path, mbsim::ByteOffset{error.offset()}, error.what());
  }
  try {
    evidence.reference =
        mbsim::ReferenceFromJsonText(ReadText(paths.reference, "reference values"));
  } catch (const mbsim::Error& error) {
    // The JSON parser gets text without a path, so the file is added to its error here.
    throw error.InFile(paths.reference);
  }
  evidence.nonce = NonceBytes(paths.nonce_hex);
  // The tool gets the same quote.msg that was parsed above, so its verdict and the parsed fields
  // concern the same file. The nonce has already passed NonceBytes when it is put on the command
  // line.
  const auto [status, output] = RunCommand(
      {paths.checkquote, "-u", paths.ak_public, "-m", message_path, "-s", guest / "quote.sig", "-f",
       guest / "quote.pcrs", "-g", "sha256", "-q", paths.nonce_hex});
  evidence.signature_valid = status == 0;
  // Filled in on success as well; CheckSignature uses it just for a refusal.
  evidence.signature_message = RefusalOf(output);
  return evidence;
}

} // namespace verifier
