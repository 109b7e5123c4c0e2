// The plain back end: keys from standard input, a transcript on standard output.
#include "console/term_plain.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <string>

#include "console/cp437.h"
#include "console/keydecode.h"
#include "console/screen.h"

namespace tavix {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kEscapeWait = std::chrono::milliseconds(50);
constexpr std::size_t kFlushBytes = 64 * 1024;
constexpr auto kFlushEvery = std::chrono::milliseconds(100);

class PlainBackend : public Backend {
 public:
  PlainBackend(int in_fd, int out_fd)
      : in_(in_fd), out_(out_fd), dec_(KeyDecoder::Options{false, 0x7F, false}) {}

  int rows() const override { return 25; }
  int cols() const override { return 80; }

  // The transcript goes out in blocks, at least every tenth of a second
  // while it grows, and whole before the program waits for a key or ends:
  // a line per write would cost more than the run's own work.
  void present(Screen& s) override {
    s.clear_damage();
    if (buf_.size() >= kFlushBytes || Clock::now() - last_flush_ >= kFlushEvery) flush();
  }

  void line_text(std::string_view bytes, int row, int col) override {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 13 || b == 10) {
        if (b == 13 && i + 1 < bytes.size() && bytes[i + 1] == 10) ++i;
        buf_.push_back('\n');
        at_line_start_ = true;
      } else if (b != 7 && b != 8) {
        append_cp437_utf8(buf_, b);
        at_line_start_ = false;
      }
    }
    wrote_any_ = wrote_any_ || !bytes.empty();
    // note() compares its own position with this one to decide whether it continues the line.
    last_row_ = row;
    last_col_ = col;
  }

  void note(int row, int col, std::string_view text) override {
    if (text.empty()) return;
    // With the last text ending at row 5, column 10, a note at row 5, column 14 gets four blanks
    // first; one at column 3 starts a new line instead.
    if (row == last_row_ && col >= last_col_ && !at_line_start_) {
      buf_.append(static_cast<std::size_t>(col - last_col_), ' ');
    } else if (row != last_row_) {
      if (!at_line_start_) buf_.push_back('\n');
      // Rows left empty between show as one empty line.
      if (row != last_row_ + 1 && wrote_any_) buf_.push_back('\n');
    } else if (!at_line_start_) {
      buf_.push_back('\n');
    }
    for (unsigned char b : text) append_cp437_utf8(buf_, b);
    at_line_start_ = false;
    wrote_any_ = true;
    last_row_ = row;
    // Counts the bytes of the text, one screen column each, not the longer UTF-8 form put in the
    // buffer.
    last_col_ = col + static_cast<int>(text.size());
  }

  // Hands out at most `room` keys; the rest stay queued, and input is read again only once the
  // queue is empty.
  void read_keys(std::vector<int>& out, int room) override {
    if (queue_.empty() && !eof_) fill_queue(false);
    while (room > 0 && !queue_.empty()) {
      out.push_back(queue_.front());
      queue_.pop_front();
      --room;
    }
  }

  void wait_keys() override {
    // Output goes out before blocking, so a prompt is visible while its answer is awaited.
    flush();
    if (eof_ || !queue_.empty()) return;
    // Without a pending sequence the wait has no limit; with one whose last byte came 20 ms ago,
    // it lasts at most 30 ms.
    int timeout = -1;
    if (dec_.pending()) {
      auto left = kEscapeWait - (Clock::now() - last_byte_);
      timeout = std::max(
          0, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
    }
    pollfd p{in_, POLLIN, 0};
    ::poll(&p, 1, timeout);  // EINTR: a signal came; the poll looks at it
    // Rounding down to whole milliseconds can end the wait slightly early, so the flag has the
    // pending sequence flushed without checking its age again.
    fill_queue(timeout >= 0);
  }

  // Keys decoded before the end of input must still be delivered, so the end counts only once the
  // queue is drained.
  bool input_ended() const override { return eof_ && queue_.empty(); }

  void hand_back() override {
    if (!at_line_start_) buf_.push_back('\n');
    at_line_start_ = true;
    flush();
  }

 private:
  // Reads what standard input has without waiting and decodes it.
  void fill_queue(bool waited) {
    std::vector<int> keys;
    char buf[4096];
    for (int rounds = 0; rounds < 16 && !eof_; ++rounds) {
      pollfd p{in_, POLLIN, 0};
      int r = ::poll(&p, 1, 0);
      if (r <= 0) break;
      ssize_t n = ::read(in_, buf, sizeof buf);
      // An interrupted or empty read is not the end; a later call tries again.
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
      if (n <= 0) {
        eof_ = true;
        break;
      }
      dec_.feed(std::string_view(buf, static_cast<std::size_t>(n)), keys);
      last_byte_ = Clock::now();
      if (keys.size() >= 64) break;
    }
    // After the end of input no byte can complete the sequence, so it is flushed at once.
    if (dec_.pending() && (eof_ || waited || Clock::now() - last_byte_ >= kEscapeWait))
      dec_.flush(keys);
    queue_.insert(queue_.end(), keys.begin(), keys.end());
  }

  void flush() {
    last_flush_ = Clock::now();
    std::size_t done = 0;
    while (done < buf_.size()) {
      ssize_t w = ::write(out_, buf_.data() + done, buf_.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && errno == EAGAIN) {
        pollfd p{out_, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      if (w <= 0) break;  // the reader is gone: the transcript is dropped
      done += static_cast<std::size_t>(w);
    }
    buf_.clear();
  }

  int in_;
  int out_;
  KeyDecoder dec_;
  Clock::time_point last_byte_{};
  Clock::time_point last_flush_{};
  std::deque<int> queue_;
  bool eof_ = false;
  std::string buf_;
  bool at_line_start_ = true;
  bool wrote_any_ = false;
  int last_row_ = -1;
  int last_col_ = 0;
};

}  // namespace

std::unique_ptr<Backend> make_plain_backend(int in_fd, int out_fd) {
  return std::make_unique<PlainBackend>(in_fd, out_fd);
}

}  // namespace tavix
