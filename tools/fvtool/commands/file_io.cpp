/*
 * Loads and saves whole files in binary mode and turns stream failures into ToolError messages
 * that begin with the path.
 */
#include "tools/fvtool/commands/file_io.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace fvtool {

Bytes ReadBinaryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw ToolError(path + ": cannot open: " + std::strerror(errno));
  }
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    throw ToolError(path + ": cannot read");
  }
  return bytes;
}

void WriteBinaryFile(const std::string& path, ByteView bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Tested once, after close: a failed open, write or final flush leaves the stream in a failed
  // state that lasts until here.
  if (!out) {
    throw ToolError(path + ": cannot write: " + std::strerror(errno));
  }
}

} // namespace fvtool
