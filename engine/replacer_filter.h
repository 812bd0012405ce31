// A StreamReplacer as the file layer's PieceFilter: the repair's replacement, streamed through a file
// read in pieces, without the file layer knowing what it replaces.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/files/file_io.h"
#include "engine/text/stream_replace.h"

namespace quenlow {

class ReplacerFilter final : public files::PieceFilter {
 public:
  explicit ReplacerFilter(StreamReplacer& stream) : stream_(stream) {}
  void Restart() override { stream_.Restart(); }
  std::span<char> Room() override { return stream_.Room(); }
  void Take(std::size_t size, std::vector<std::string_view>& out) override { stream_.Take(size, out); }
  void Finish(std::vector<std::string_view>& out) override { stream_.Finish(out); }

 private:
  StreamReplacer& stream_;
};

namespace files {

// ReadThrough with "stream" as the filter.
inline void ReadThrough(const std::string& path, const FileStamp& read, StreamReplacer& stream,
                        const std::function<void(const std::string&)>& output = {}) {
  ReplacerFilter filter(stream);
  ReadThrough(path, read, filter, output);
}

}  // namespace files
}  // namespace quenlow
