#include "engine/text/stream_replace.h"

#include <cstring>
#include <utility>

#include "engine/text/pass_counter.h"
#include "engine/text/search.h"

namespace quenlow {

StreamReplacer::StreamReplacer(std::string pattern, std::string replacement, bool ignoreCase,
                               std::size_t pieceBytes)
    : pattern_(std::move(pattern)), replacement_(std::move(replacement)), ignoreCase_(ignoreCase),
      pieceBytes_(pieceBytes == 0 ? 1 : pieceBytes),
      // Room for the kept bytes (fewer than the pattern's length), in whole cache lines.
      head_((pattern_.size() / 64 + 1) * 64) {
  buffer_.resize(head_ + pieceBytes_);
  keptAt_ = head_;
}

void StreamReplacer::PutKeptBytesInPlace() {
  if (keptAt_ == head_ - kept_) return;
  std::memmove(buffer_.data() + head_ - kept_, buffer_.data() + keptAt_, kept_);
  keptAt_ = head_ - kept_;
}

std::span<char> StreamReplacer::Room() {
  PutKeptBytesInPlace();
  return {buffer_.data() + head_, pieceBytes_};
}

void StreamReplacer::Take(std::size_t size, std::string& out) {
  TakeInto(size, [&out](const char* bytes, std::size_t count) { out.append(bytes, count); });
}

void StreamReplacer::Take(std::size_t size, std::vector<std::string_view>& out) {
  // A piece with an occurrence every few bytes is put together once that shows (more than a few
  // views, short on average): so many short views would cost more to write than one copy.
  constexpr std::size_t kFewViews = 64;
  constexpr std::size_t kShortView = 512;
  const std::size_t before = out.size();
  std::size_t bytes = 0;
  bool joining = false;
  TakeInto(size, [&](const char* from, std::size_t count) {
    if (count == 0) return;
    if (joining) {
      joined_.append(from, count);
      return;
    }
    out.emplace_back(from, count);
    bytes += count;
    const std::size_t made = out.size() - before;
    if (made > kFewViews && bytes < made * kShortView) {
      joined_.clear();
      for (std::size_t i = before; i < out.size(); ++i) joined_ += out[i];
      out.resize(before);
      joining = true;
    }
  });
  if (joining) out.emplace_back(joined_);
}

template <typename Put>
void StreamReplacer::TakeInto(std::size_t size, Put&& put) {
  if (size > pieceBytes_) size = pieceBytes_;
  PutKeptBytesInPlace();  // where Room was not asked for: a piece of no bytes
  const auto* const text = reinterpret_cast<const unsigned char*>(buffer_.data() + head_ - kept_);
  const std::size_t n = kept_ + size;
  const std::size_t m = pattern_.size();
  if (m == 0) {
    put(reinterpret_cast<const char*>(text), n);
    kept_ = 0;
    keptAt_ = head_;
    return;
  }

  // Every candidate that lies whole in the buffer is decided here, over the unchanged input, each
  // search beginning after the previous occurrence, as in ReplaceAll.
  search::Searcher searcher(reinterpret_cast<const unsigned char*>(pattern_.data()), m,
                            ignoreCase_ ? search::Mode{true, true} : search::Mode{false, false});
  std::size_t done = 0;  // the input before this offset has gone to "out"
  auto replace = [&](std::size_t at) {
    put(reinterpret_cast<const char*>(text) + done, at - done);
    put(replacement_.data(), replacement_.size());
    done = at + m;
    ++replaced_;
  };
  if (counter_ != nullptr) {
    // The kept bytes were looked at with the piece before: what was begun there goes on in the new
    // bytes, and only their bytes are shown.
    static constexpr search::ByteSet kPassSet(kPassBytes, kPassEscaped);
    counter_->Continue(text, kept_, n);
    PassCounter& counter = *counter_;
    search::FindAll(text, n, searcher, replace, search::AlsoBytes{kPassSet, kept_, [text, n, &counter](std::size_t at) {
                                                                    counter.Hit(text, n, at);
                                                                  }});
  } else {
    search::FindAll(text, n, searcher, replace);
  }

  // The candidates from n - m + 1 on need bytes of the next piece: keep them, unless the last
  // occurrence reaches past that point (a candidate inside it is no occurrence).
  std::size_t keep = n >= m ? n - m + 1 : 0;
  if (keep < done) keep = done;
  put(reinterpret_cast<const char*>(text) + done, keep - done);
  kept_ = n - keep;
  keptAt_ = static_cast<std::size_t>(reinterpret_cast<const char*>(text) + keep - buffer_.data());
}

void StreamReplacer::Feed(std::string_view piece, std::string& out) {
  while (!piece.empty()) {
    const std::span<char> room = Room();
    const std::size_t size = piece.size() < room.size() ? piece.size() : room.size();
    std::memcpy(room.data(), piece.data(), size);
    Take(size, out);
    piece.remove_prefix(size);
  }
}

void StreamReplacer::Finish(std::string& out) {
  const std::string_view rest(buffer_.data() + keptAt_, kept_);
  out.append(rest);
  if (counter_ != nullptr) counter_->Finish();
  kept_ = 0;
  keptAt_ = head_;
}

void StreamReplacer::Finish(std::vector<std::string_view>& out) {
  const std::string_view rest(buffer_.data() + keptAt_, kept_);
  if (!rest.empty()) out.push_back(rest);
  if (counter_ != nullptr) counter_->Finish();
  kept_ = 0;
  keptAt_ = head_;
}

void StreamReplacer::Restart() {
  kept_ = 0;
  keptAt_ = head_;
  replaced_ = 0;
  if (counter_ != nullptr) counter_->Restart();
}

}  // namespace quenlow
