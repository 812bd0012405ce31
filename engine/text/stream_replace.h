// Replace-all over a text that arrives in pieces, through buffers that are reused from piece to piece.
//
// The output is exactly what ReplaceAll gives over the whole text (text.h): the occurrences are
// gathered left to right over the unchanged input and never overlap, and the replacement is never
// searched again; an occurrence that spans the cut between two pieces is found once, like any other.
// Between pieces the replacer keeps the input's last bytes that may still begin an occurrence (fewer
// than the pattern's length), so its memory is one piece and one pattern, whatever the text's length.
//
// One object serves one text from its first piece to Finish; it may be used from one thread at a
// time. Throws std::bad_alloc only: at construction, when its buffer cannot be had, and when "out"
// cannot grow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenlow {

class PassCounter;

class StreamReplacer {
 public:
  // The piece size the file layer reads in: large enough that a system call per piece costs little,
  // small enough that the piece and its output stay in the processor's cache between the read, the
  // search and the write.
  static constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

  // Replaces "pattern" by "replacement", with ASCII letters in either case and '?' matching any
  // byte when "ignoreCase" is set (as ReplaceAll). An empty pattern replaces nothing.
  StreamReplacer(std::string pattern, std::string replacement, bool ignoreCase,
                 std::size_t pieceBytes = kPieceBytes);
  StreamReplacer(const StreamReplacer&) = delete;
  StreamReplacer& operator=(const StreamReplacer&) = delete;

  // Where the next piece may be put: room for pieceBytes bytes, right after the kept bytes. Write
  // into it and pass the count to Take.
  std::span<char> Room();
  // Takes the first "size" bytes of Room() (at most its size) as the next piece of the text and
  // appends to "out" the output that no later piece can change.
  void Take(std::size_t size, std::string& out);
  // As Take, but the output is appended to "out" as pieces, without a copy: views of the buffer's
  // bytes and of the replacement (or, for a piece dense with occurrences, of its output put
  // together), valid until the next call of Room, Take, Feed or Restart (Finish leaves them).
  void Take(std::size_t size, std::vector<std::string_view>& out);
  // Takes "piece" (of any length, empty included) as the next piece of the text, as Take does.
  void Feed(std::string_view piece, std::string& out);
  // Ends the text: appends the rest of the output to "out".
  void Finish(std::string& out);
  void Finish(std::vector<std::string_view>& out);
  // Forgets the current text (its kept bytes and its count), so that the next piece begins a new one.
  void Restart();

  // The occurrences replaced in the current text so far.
  int64_t replaced() const { return replaced_; }

  // Counts from now on the footnotes and marks of the output, and finds the pictures of the text, in
  // "counter" (pass_counter.h), in the pass that finds the occurrences (restarted with the text,
  // finished with it); nullptr stops it. For the repair's pattern and replacement.
  void Count(PassCounter* counter) { counter_ = counter; }

 private:
  template <typename Put>
  void TakeInto(std::size_t size, Put&& put);
  void PutKeptBytesInPlace();

  std::string pattern_;
  std::string replacement_;
  bool ignoreCase_;
  std::size_t pieceBytes_;
  // buffer_ holds head_ bytes of room for the kept bytes, then the room for a piece. The kept bytes
  // stand just before head_, so that each piece is read to the same, aligned place.
  std::string buffer_;
  std::size_t head_;
  std::size_t kept_ = 0;
  // Where the kept bytes are: they are moved to just before head_ when the room is next asked for,
  // so that the views of the last output stay valid until then.
  std::size_t keptAt_ = 0;
  std::string joined_;  // the output of a piece dense with occurrences, put together
  int64_t replaced_ = 0;
  PassCounter* counter_ = nullptr;
};

}  // namespace quenlow
