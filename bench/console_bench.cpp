// Line output to the screen: the cost of QOUT on the screen model alone and
// through the real-terminal back end (on a pseudo-terminal drained by a
// thread), with the bytes sent to the terminal per line.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "console/console.h"
#include "console/term_memory.h"
#include "output/lineout.h"

namespace {

const std::string kLine = "*Vertices 630 ipc4 0.123456789 0.987654321 label of the class";

void BM_QoutScreenModel(benchmark::State& state) {
  tavix::console_start(std::make_unique<tavix::MemoryBackend>(25, 80));
  for (auto _ : state) tavix::qout(kLine);
  state.SetItemsProcessed(state.iterations());
  tavix::console_hand_back();
}
BENCHMARK(BM_QoutScreenModel);

// A pseudo-terminal as standard input and output; a thread reads what the
// program sends and answers the cursor position report.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    saved_in_ = dup(0);
    saved_out_ = dup(1);
    dup2(slave, 0);
    dup2(slave, 1);
    close(slave);
    reader_ = std::thread([this] { drain(); });
  }
  ~PseudoTerminal() {
    stop_ = true;
    reader_.join();
    dup2(saved_in_, 0);
    dup2(saved_out_, 1);
    close(saved_in_);
    close(saved_out_);
    close(master_);
  }
  long bytes() const { return bytes_; }

 private:
  void drain() {
    char buf[65536];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      bytes_ += n;
      if (std::string(buf, static_cast<std::size_t>(n)).find("\x1b[6n") != std::string::npos) {
        const char reply[] = "\x1b[1;1R";
        (void)!write(master_, reply, sizeof reply - 1);
      }
    }
  }
  int master_ = -1;
  int saved_in_ = -1;
  int saved_out_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<long> bytes_{0};
  std::thread reader_;
};

void BM_QoutTerminal(benchmark::State& state) {
  PseudoTerminal pty;
  tavix::console_start();
  long start = pty.bytes();
  for (auto _ : state) tavix::qout(kLine);
  tavix::console_hand_back();
  state.SetItemsProcessed(state.iterations());
  usleep(50000);  // let the reader catch up before counting
  state.counters["bytes_per_line"] = benchmark::Counter(static_cast<double>(pty.bytes() - start) /
                                                        static_cast<double>(state.iterations()));
}
BENCHMARK(BM_QoutTerminal)->Iterations(200000);

}  // namespace

BENCHMARK_MAIN();
