// floor: the least a run could cost on this machine.
//
// Reads every byte of the files named with --read (a file named several
// times is read several times, as a run that reopens it reads it again), or,
// with --read-bytes, reads that many bytes from them in turn; then writes
// --write bytes into files in --dir, in 64 KiB blocks. The benchmark gives it
// the bytes a run read and wrote, times it the same way as the run and
// prints the run's ratio to it.
//
// With --no-sync the files written are left to the system's cache, as a run
// leaves its own (it never forces the disk): the physical floor, each input
// byte read once and each byte the run leaves written once, is timed so.
//
//   floor --read ti.dbf --read intclass.dbf --read-bytes 2500000000 --write 1800000000
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kBlock = 64 * 1024;

int usage() {
  std::fprintf(
      stderr,
      "usage: floor [--read FILE]... [--read-bytes N] [--write BYTES] [--files N] [--dir DIR]\n"
      "             [--no-sync]\n"
      "  reads every byte of each FILE (or N bytes from them in turn), then writes\n"
      "  BYTES bytes spread over N files (default 1) in DIR (default .), each forced\n"
      "  to the disk unless --no-sync\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> reads;
  unsigned long long write_bytes = 0;
  unsigned long long read_bytes = 0;  // 0: each file once
  int files = 1;
  std::string dir = ".";
  bool sync = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--no-sync") {
      sync = false;
      continue;
    }
    if (i + 1 >= argc) return usage();
    if (a == "--read") {
      reads.emplace_back(argv[++i]);
    } else if (a == "--read-bytes") {
      read_bytes = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--write") {
      write_bytes = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--files") {
      files = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--dir") {
      dir = argv[++i];
    } else {
      return usage();
    }
  }

  std::vector<char> buf(kBlock);
  unsigned long long read_total = 0;
  unsigned checksum = 0;  // keeps the reads from being optimised away
  // Each file once, or in turn until read_bytes are read (a round that reads
  // nothing ends it: the files are empty).
  for (;;) {
    unsigned long long round_start = read_total;
    for (const std::string& name : reads) {
      int fd = open(name.c_str(), O_RDONLY);
      if (fd < 0) {
        std::perror(name.c_str());
        return 1;
      }
      ssize_t r;
      while ((read_bytes == 0 || read_total < read_bytes) &&
             (r = read(fd, buf.data(), buf.size())) > 0) {
        read_total += static_cast<unsigned long long>(r);
        checksum += static_cast<unsigned char>(buf[0]);
      }
      close(fd);
    }
    if (read_bytes == 0 || read_total >= read_bytes || read_total == round_start) break;
  }

  std::memset(buf.data(), ' ', buf.size());
  unsigned long long per_file = write_bytes / static_cast<unsigned long long>(files);
  unsigned long long written = 0;
  for (int f = 0; f < files; ++f) {
    unsigned long long want = f == files - 1 ? write_bytes - written : per_file;
    std::string path = dir + "/floor" + std::to_string(f) + ".out";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
      std::perror(path.c_str());
      return 1;
    }
    while (want > 0) {
      size_t n = want < kBlock ? static_cast<size_t>(want) : kBlock;
      ssize_t w = write(fd, buf.data(), n);
      if (w <= 0) {
        std::perror(path.c_str());
        return 1;
      }
      want -= static_cast<unsigned long long>(w);
      written += static_cast<unsigned long long>(w);
    }
    if (sync) fdatasync(fd);
    close(fd);
    unlink(path.c_str());
  }
  std::printf("read %llu bytes, wrote %llu bytes (%u)\n", read_total, written, checksum & 1u);
  return 0;
}
